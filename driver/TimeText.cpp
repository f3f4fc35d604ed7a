#include "TimeText.h"

#include <cstring>

const char* TimeText(std::time_t when, char (&stamp)[64]) {
    const char* text = when == static_cast<std::time_t>(-1) ? nullptr : std::ctime(&when);
    if (!text) return "unknown time";
    std::strncpy(stamp, text, sizeof stamp - 1);
    stamp[sizeof stamp - 1] = '\0';
    size_t length = std::strlen(stamp);
    if (length > 0 && stamp[length - 1] == '\n') stamp[length - 1] = '\0';
    return stamp;
}

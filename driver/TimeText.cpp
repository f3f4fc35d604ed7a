#include "TimeText.h"

#include <cstring>

const char* TimeText(std::time_t when, char (&stamp)[64]) {
    const char* text = when == static_cast<std::time_t>(-1) ? nullptr : std::ctime(&when);
    if (!text) return "unknown time";
    std::strncpy(stamp, text, sizeof stamp - 1);
    stamp[sizeof stamp - 1] = '\0';
    size_t length = std::strlen(stamp);
    if (length > 0 && stamp[length - 1] == '\n') stamp[length - 1] = '\0';
    // "Mon Jan  8 09:05:00 2001" becomes "Mon Jan 08 09:05:00 2001": the day
    // of the month has two digits, as in the Windows runtime's form.
    if (std::strlen(stamp) >= 10 && stamp[7] == ' ' && stamp[8] == ' ' && stamp[9] >= '0' && stamp[9] <= '9')
        stamp[8] = '0';
    return stamp;
}

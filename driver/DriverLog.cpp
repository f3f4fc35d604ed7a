// The driver's one log: every line is formatted, written and flushed at once.
#include <cstdarg>
#include <cstdio>
#include <ostream>

#include "CDriverApp.h"

void CDriverApp::Log(const char* format, ...) {
    // A line holds at most 1023 characters; a longer one is cut there.
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (written < 0) line[0] = '\0';

    if (!logTarget) return;
    *logTarget << line << '\n';
    logTarget->flush();
}

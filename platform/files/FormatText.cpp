#include <cstdarg>
#include <cstdio>

#include "posix/Win32Files.h"

namespace {

// The system's wsprintfA writes at most this many bytes, its NUL included.
const int kMaxOutput = 1024;

}  // namespace

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int wanted = std::vsnprintf(buffer, kMaxOutput, format, arguments);
    va_end(arguments);
    if (wanted < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return wanted < kMaxOutput ? wanted : kMaxOutput - 1;
}

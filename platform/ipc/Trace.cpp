#include "Trace.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform::ipc {

bool Tracing() {
    static const bool enabled = [] {
        const char* value = std::getenv("NV_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void Trace(const char* protocol, const std::string& event) {
    if (!Tracing()) return;
    // One write per line, so that lines of several processes do not mix.
    std::string line =
        std::string("nv-trace ") + protocol + " " + std::to_string(::getpid()) + " " + event + "\n";
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

}  // namespace platform::ipc

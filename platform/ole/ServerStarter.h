// Starts the local server of a class, detached from the caller, and waits
// until it says that it has finished starting.
#pragma once

#include "../posix/Win32Ole.h"
#include "ClassRegistry.h"

namespace platform {

class ServerStarter {
public:
    // Runs entry.server with entry.args and -Embedding in a new session, with
    // /dev/null for its standard streams, no other descriptor of ours and each
    // soft resource limit but the core size raised to its hard limit. The
    // server gets a pipe's write end in kReadyFdVariable and writes one byte on
    // it when it is ready. Returns S_OK then; CO_E_SERVER_EXEC_FAILURE when it
    // could not be started, exited first, or said nothing within timeoutMs (it
    // is then killed, so nothing half-started is left running).
    static HRESULT Start(const ClassEntry& entry, int timeoutMs);
};

}  // namespace platform

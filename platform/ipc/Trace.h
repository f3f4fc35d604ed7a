// An opt-in trace of the messages between local peers: with NV_TRACE=1 in the
// environment, one line per message on standard error. Lines name the kind of
// message, its names and sizes, never its data: a job or its passwords must
// not reach a terminal or a log this way.
#pragma once

#include <string>

namespace platform::ipc {

// True when NV_TRACE=1 was set when the process first asked.
bool Tracing();

// Writes "nv-trace <protocol> <pid> <event>" when tracing.
void Trace(const char* protocol, const std::string& event);

}  // namespace platform::ipc

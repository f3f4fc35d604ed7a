// Starting one worker host: the running pdfhost executable again, as a child
// of this host, linked to it by a channel of the platform's local IPC (a
// pair of packet sockets).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// The descriptor number on which a worker finds its link to the host.
constexpr int kWorkerLinkFd = 3;

// Runs this process's own executable (not a search of PATH) with args
// (args[0] is its name) as a worker: standard input and output /dev/null,
// standard error the host's log, the worker's end of a new socket pair on
// kWorkerLinkFd and no other descriptor of the host, signals as the system
// sets them, SIGTERM when the host ends. Returns the worker's pid and sets
// *link to the host's end (close-on-exec, non-blocking); -1 with errno set
// when it could not be started.
pid_t StartWorkerProcess(const std::vector<std::string>& args, int* link);

// The path of this process's executable, or the empty text.
std::string OwnExecutable();

}  // namespace host

// The process at the other end of a connected Unix-domain socket, watched
// while an answer from it is awaited: a peer that does not run at all
// (stopped by a signal or a debugger, or its control group frozen) never
// answers, and a wait for it ends soon instead of at its far deadline.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform::ipc {

class PeerProcess {
public:
    // How long a peer may be seen not running, in a row, before a wait gives up on it.
    static constexpr int kStoppedBoundMs = 2000;
    // How often a wait should look: the longest slice of its poll.
    static constexpr int kLookEveryMs = 250;

    // The peer of the connected socket fd; one that cannot be told counts as running.
    explicit PeerProcess(int fd);

    // True once the peer has not run for kStoppedBoundMs, as seen by the calls so far.
    bool StoppedTooLong();

    // True when the process does not run now: stopped, traced at a stop, or frozen.
    static bool IsStopped(pid_t pid);

private:
    pid_t pid_ = 0;
    int64_t stoppedSince_ = -1;
};

}  // namespace platform::ipc

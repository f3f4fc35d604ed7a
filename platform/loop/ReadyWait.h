// The wait of a process for the processes it started to say that they are
// ready, each on a descriptor of its own (a pipe, a socket): one deadline for
// all of them, and a signal that comes meanwhile does not end it.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Deadline.h"

namespace platform {

enum class ReadyWaitEnd {
    kAllSettled,  // every descriptor settled
    kTimedOut,    // the deadline passed first
    kFailed,      // the wait itself failed (poll); errno is set
};

// Waits until each of fds has settled, or until the deadline. Whenever fds[i]
// is readable or hung up, settle(i) reads what came and returns true once
// that descriptor needs no more waiting (its process said that it is ready,
// or it ended); a settled descriptor is not looked at again. What is there
// when the deadline has passed still counts: it is looked at once more.
ReadyWaitEnd WaitForReady(const std::vector<int>& fds, const Deadline& deadline,
                          const std::function<bool(std::size_t)>& settle);

}  // namespace platform

/*
 * Polls a condition until it holds, a second condition says to give up, or the time limit passes;
 * the shorter WaitUntil calls the longer one with a give-up that is never true.
 */
#include "support/Deadline.h"

#include <algorithm>
#include <thread>

namespace testsupport {

std::chrono::milliseconds Deadline::Left() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return WaitUntil(done, [] { return false; }, limit);
}

bool WaitUntil(const std::function<bool()>& done, const std::function<bool()>& giveUp,
               std::chrono::milliseconds limit) {
    const Deadline deadline(limit);
    std::chrono::milliseconds pause(1);
    for (;;) {
        if (done()) return true;
        // Asked once more, since the state may have come about between the two calls.
        if (giveUp()) return done();
        if (deadline.Passed()) return false;
        std::this_thread::sleep_for(std::min(pause, deadline.Left()));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

}  // namespace testsupport

/*
 * Polls the unsettled descriptors round by round, passing those that fired to settle, until none
 * is left, time runs out or poll fails.
 */
#include "ReadyWait.h"

#include <poll.h>

#include <cerrno>

namespace platform {

ReadyWaitEnd WaitForReady(const std::vector<int>& fds, const Deadline& deadline,
                          const std::function<bool(std::size_t)>& settle) {
    std::vector<bool> settled(fds.size(), false);
    std::vector<pollfd> polled;
    std::vector<std::size_t> index;  // of each polled descriptor in fds
    for (;;) {
        polled.clear();
        index.clear();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (settled[i]) continue;
            polled.push_back(pollfd{fds[i], POLLIN, 0});
            index.push_back(i);
        }
        // An empty fds ends here at once, even with the deadline passed.
        if (polled.empty()) return ReadyWaitEnd::kAllSettled;
        const int left = deadline.LeftMs();
        const int rc = ::poll(polled.data(), polled.size(), left);
        if (rc < 0 && errno == EINTR) continue;  // the time left is taken anew
        if (rc < 0) return ReadyWaitEnd::kFailed;
        if (rc == 0) {
            // LeftMs stops at INT_MAX, so a poll can time out before a far deadline; it then polls
            // again.
            if (left == 0 || deadline.Passed()) return ReadyWaitEnd::kTimedOut;
            continue;
        }
        // Once fds[0] has settled, p = 0 means fds[1], hence index[p].
        for (std::size_t p = 0; p < polled.size(); ++p)
            if (polled[p].revents != 0 && settle(index[p])) settled[index[p]] = true;
    }
}

}  // namespace platform

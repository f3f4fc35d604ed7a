// One poll-based event loop per thread. The DDE server side and the OLE server
// side register their sockets here, and anyone may set a timer; a host's main
// loop calls RunOnce with its own time-out, and a client's synchronous call
// keeps it turning while it waits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "Deadline.h"

namespace platform {

class EventLoop {
public:
    // Called with the descriptor and the poll events that fired (POLLIN, POLLHUP, ...).
    using Handler = std::function<void(int fd, short revents)>;

    // The loop of the calling thread, made on first use.
    static EventLoop& ForThisThread();

    // Watches fd for the given poll events. A second watch on the same fd replaces the first.
    void AddWatch(int fd, short events, Handler handler);
    // Stops watching fd. Safe to call from inside a handler, also for the fd being handled.
    void RemoveWatch(int fd);
    bool IsWatched(int fd) const;

    // Runs callback once from the loop, about delayMs from now. Timers are not
    // counted as handlers run. Returns the timer's number for CancelTimer.
    using TimerId = uint64_t;
    TimerId AddTimer(int delayMs, std::function<void()> callback);
    // Forgets a timer that has not run yet. Safe from inside a timer callback.
    void CancelTimer(TimerId id);

    // Waits up to timeoutMs (negative: no limit) for one of the watched descriptors
    // and runs the handlers of those that fired. Returns the number of handlers run.
    int RunOnce(int timeoutMs);

    // Like RunOnce, but also wakes when extraFd has one of extraEvents; returns true
    // when extraFd fired. Used by synchronous calls that wait for their own socket.
    bool RunOnceWaitingFor(int extraFd, short extraEvents, int timeoutMs);

private:
    EventLoop() = default;
    int Dispatch(int extraFd, short extraEvents, int timeoutMs, bool* extraFired);
    struct Watch {
        short events;
        Handler handler;
        unsigned generation;
    };
    // Runs the timers that are due; returns the time-out left to poll for.
    int RunDueTimers(int timeoutMs);
    struct Timer {
        int64_t dueMs;
        std::function<void()> callback;
    };
    std::map<int, Watch> watches_;
    unsigned generation_ = 0;
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
};

}  // namespace platform

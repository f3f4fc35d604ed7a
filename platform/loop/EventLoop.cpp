/*
 * Runs timers and descriptor handlers on one thread around a single poll. RunOnce and
 * RunOnceWaitingFor both go through Dispatch, which runs the due timers, polls the watches that
 * are left and calls the handlers that fired. Callbacks may change watches and timers or turn the
 * loop again, so ids, generations and copies are used instead of references into the maps.
 */
#include "EventLoop.h"

#include <poll.h>

#include <vector>

namespace platform {

EventLoop& EventLoop::ForThisThread() {
    static thread_local EventLoop loop;
    return loop;
}

void EventLoop::AddWatch(int fd, short events, Handler handler) {
    // The fresh number lets Dispatch tell this watch from an earlier one on the same descriptor
    // number.
    watches_[fd] = Watch{events, std::move(handler), ++generation_};
}

void EventLoop::RemoveWatch(int fd) { watches_.erase(fd); }

bool EventLoop::IsWatched(int fd) const { return watches_.count(fd) != 0; }

EventLoop::TimerId EventLoop::AddTimer(int delayMs, std::function<void()> callback) {
    TimerId id = nextTimer_++;
    timers_[id] = Timer{MonotonicMs() + (delayMs > 0 ? delayMs : 0), std::move(callback)};
    return id;
}

void EventLoop::CancelTimer(TimerId id) { timers_.erase(id); }

int EventLoop::RunDueTimers(int timeoutMs) {
    const int64_t now = MonotonicMs();
    std::vector<TimerId> due;
    int64_t next = -1;
    for (const auto& entry : timers_) {
        if (entry.second.dueMs <= now)
            due.push_back(entry.first);
        else if (next < 0 || entry.second.dueMs < next)
            next = entry.second.dueMs;
    }
    // A timer added by a callback is not in this list, so one that re-arms itself with no delay
    // cannot hold the loop here.
    for (TimerId id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // cancelled by an earlier one
        // Taken out before it runs, so a nested turn of the loop cannot run it twice.
        std::function<void()> callback = std::move(it->second.callback);
        timers_.erase(it);
        callback();
    }
    if (!due.empty()) return 0;  // a timer may have changed what the caller waits for
    if (next < 0) return timeoutMs;
    int64_t untilNext = next - now;
    // With the next timer in 120 ms, a time-out of 500 or -1 becomes 120 and one of 50 stays 50.
    if (timeoutMs < 0 || untilNext < timeoutMs) return static_cast<int>(untilNext);
    return timeoutMs;
}

int EventLoop::RunOnce(int timeoutMs) {
    bool unused = false;
    return Dispatch(-1, 0, timeoutMs, &unused);
}

bool EventLoop::RunOnceWaitingFor(int extraFd, short extraEvents, int timeoutMs) {
    bool extraFired = false;
    Dispatch(extraFd, extraEvents, timeoutMs, &extraFired);
    return extraFired;
}

int EventLoop::Dispatch(int extraFd, short extraEvents, int timeoutMs, bool* extraFired) {
    // Timers run first, since they may change the watches.
    if (!timers_.empty()) timeoutMs = RunDueTimers(timeoutMs);
    std::vector<pollfd> fds;
    std::vector<unsigned> generations;
    fds.reserve(watches_.size() + 1);
    for (const auto& entry : watches_) {
        if (entry.first == extraFd) continue;
        fds.push_back(pollfd{entry.first, entry.second.events, 0});
        generations.push_back(entry.second.generation);
    }
    if (extraFd >= 0) fds.push_back(pollfd{extraFd, extraEvents, 0});

    int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) {
        if (!timers_.empty()) RunDueTimers(0);  // the one the poll woke for
        return 0;
    }

    int handled = 0;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // The extra descriptor was added last and has no entry in generations, so it is sorted out
        // before that is indexed.
        if (extraFd >= 0 && i == fds.size() - 1) {
            *extraFired = true;
            continue;
        }
        // A handler may have removed or replaced this watch meanwhile: run only
        // the watch that was polled.
        auto it = watches_.find(fds[i].fd);
        if (it == watches_.end() || it->second.generation != generations[i]) continue;
        // A copy, because a handler that removes its own watch would otherwise destroy itself
        // while running.
        Handler handler = it->second.handler;
        handler(fds[i].fd, fds[i].revents);
        ++handled;
    }
    return handled;
}

}  // namespace platform

/*
 * Waits for events on one thread and ends with a reason, which comes from a signal, from idleness
 * or from a caller of Quit. The constructor turns SIGTERM and SIGINT into reads on a descriptor,
 * so they are handled between other events and not in the middle of one. Quit only sets a flag,
 * which Run looks at before each turn.
 */
#include "MainLoop.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include "loop/EventLoop.h"
#include "HostLog.h"

namespace host {

namespace {

sigset_t QuitSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

MainLoop::MainLoop() {
    sigset_t signals = QuitSignals();
    // Blocked before the signalfd exists, because an unblocked signal would still take its default
    // action and end the process.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a peer gone mid-write is an error result, not a death
    std::signal(SIGXFSZ, SIG_IGN);  // a save past the file-size limit fails with EFBIG instead
    signalFd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd_ < 0) {
        HostLog::Write("signals cannot be watched; SIGTERM and SIGINT are left as they are");
        sigprocmask(SIG_UNBLOCK, &signals, nullptr);
        return;
    }
    platform::EventLoop::ForThisThread().AddWatch(signalFd_, POLLIN, [this](int fd, short) {
        signalfd_siginfo info{};
        // Reads until the non-blocking descriptor is empty, as several signals may be waiting.
        while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            Quit(info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM");
    });
}

MainLoop::~MainLoop() {
    if (signalFd_ >= 0) {
        platform::EventLoop::ForThisThread().RemoveWatch(signalFd_);
        ::close(signalFd_);
    }
}

void MainLoop::Quit(const std::string& reason) {
    // The first reason is the one that Run returns.
    if (quit_) return;
    quit_ = true;
    reason_ = reason;
}

std::string MainLoop::Run(const std::function<int()>& clientCount) {
    NoteActivity();
    platform::EventLoop& loop = platform::EventLoop::ForThisThread();
    while (!quit_) {
        int timeoutMs = -1;
        if (idleSeconds_ >= 0) {
            Clock::time_point now = Clock::now();
            // A connected client counts as activity, so the idle time starts when the last one
            // leaves.
            if (clientCount() > 0) lastActivity_ = now;
            auto idleFor = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity_).count();
            // With 60 seconds allowed and 12.5 seconds idle, 60000 - 12500 leaves a wait of 47500
            // ms.
            long long leftMs = idleSeconds_ * 1000LL - idleFor;
            if (leftMs <= 0) {
                Quit("idle for " + std::to_string(idleSeconds_) + " s");
                break;
            }
            timeoutMs = static_cast<int>(leftMs);
        }
        // Timers of the loop (a wipe of kept secrets, say) are no activity.
        if (loop.RunOnce(timeoutMs) > 0) NoteActivity();
        // Also runs after the turn in which Quit was called, so its changes are still seen.
        if (afterEachTurn_) afterEachTurn_();
    }
    return reason_;
}

}  // namespace host

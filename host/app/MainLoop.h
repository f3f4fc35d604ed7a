// The host's main loop: the thread's event loop (where the DDE and automation
// layers watch their sockets), SIGTERM and SIGINT through a signalfd, and the
// idle time after which a host started by activation quits by itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace host {

class MainLoop {
public:
    // Blocks SIGTERM and SIGINT for the process, so that they arrive on the
    // signalfd only; call before anything else runs.
    MainLoop();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Idle time in seconds; negative: never quit for idleness.
    void SetIdleSeconds(int seconds) { idleSeconds_ = seconds; }
    void NoteActivity() { lastActivity_ = Clock::now(); }
    void Quit(const std::string& reason);
    // Called after every turn of the loop, for a look at what the turn changed.
    void SetAfterEachTurn(std::function<void()> callback) { afterEachTurn_ = std::move(callback); }

    // Runs until Quit, a signal, or the idle time passed with no client connected
    // (clientCount) and nothing handled. Returns the reason.
    std::string Run(const std::function<int()>& clientCount);

private:
    using Clock = std::chrono::steady_clock;
    int signalFd_ = -1;
    int idleSeconds_ = -1;
    bool quit_ = false;
    std::string reason_;
    Clock::time_point lastActivity_ = Clock::now();
    std::function<void()> afterEachTurn_;
};

}  // namespace host

// The Windows host's main loop: the thread's message loop, which delivers the
// DDE conversations and the automation calls, and the idle time after which a
// host started by activation quits by itself.
#pragma once

#include <windows.h>

#include <string>

namespace host {

class WinMessageLoop {
public:
    // Idle time in seconds; negative: never quit for idleness.
    void SetIdleSeconds(int seconds) { idleSeconds_ = seconds; }
    void NoteActivity() { lastActivity_ = GetTickCount(); }
    // Ends Run once the message being handled is done.
    void Quit(const std::string& reason);

    // Runs until Quit, WM_QUIT, or the idle time passed with no message
    // handled. Returns the reason.
    std::string Run();

private:
    int idleSeconds_ = -1;
    bool quit_ = false;
    std::string reason_;
    DWORD lastActivity_ = GetTickCount();
};

}  // namespace host

/*
 * Pumps the thread's messages until something asks it to stop, and returns the reason.
 */
#include "WinMessageLoop.h"

namespace host {

void WinMessageLoop::Quit(const std::string& reason) {
    // The first reason stands; later calls change nothing.
    if (quit_) return;
    quit_ = true;
    reason_ = reason;
    PostQuitMessage(0);
}

std::string WinMessageLoop::Run() {
    NoteActivity();
    // A thread timer: its WM_TIMER wakes the loop to look at the idle time.
    UINT_PTR timer = SetTimer(nullptr, 0, 500, nullptr);
    MSG message;
    while (!quit_) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            if (!quit_) reason_ = got == 0 ? "WM_QUIT" : "GetMessage failed";
            break;
        }
        // The loop's own timer is handled before NoteActivity, because counting it as activity
        // would keep the host from ever becoming idle. The unsigned subtraction below stays right
        // when the tick count wraps.
        if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) {
            if (idleSeconds_ >= 0 &&
                GetTickCount() - lastActivity_ >= static_cast<DWORD>(idleSeconds_) * 1000u)
                Quit("idle for " + std::to_string(idleSeconds_) + " s");
            continue;
        }
        NoteActivity();
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    KillTimer(nullptr, timer);
    return reason_;
}

}  // namespace host

/*
 * Blocks once, then dispatches what has arrived; returning does not tell whether an event came or
 * the time ran out.
 */
#include "DdeEventWait.h"

#ifdef _WIN32

void WaitForDdeEvents(DWORD timeoutMs) {
    // DDEML answers through window messages of this thread.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

#else

#include "loop/EventLoop.h"

void WaitForDdeEvents(DWORD timeoutMs) {
    // Larger values are capped, since the cast to int could turn them negative.
    const int wait = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
    platform::EventLoop::ForThisThread().RunOnce(wait);
}

#endif

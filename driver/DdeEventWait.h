// The one wait of the driver that is not the same on every system: until
// something has come for the thread's DDE conversations, or the time is up.
#pragma once

#include "Win32Api.h"

// Waits up to timeoutMs for DDE events and hands those that came to the DDE
// callback: on Windows by the thread's message loop, elsewhere by the
// thread's event loop.
void WaitForDdeEvents(DWORD timeoutMs);

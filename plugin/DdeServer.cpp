// The DDE command server. For now only its lifecycle: each notification
// procedure runs once and then unregisters itself.
#include "DdeServer.h"

extern "C" void ASAPI DdeServerStart(void* /*clientData*/) {
    // The server is started once.
    AVAppUnregisterNotification(AVAppDidInitializeNSEL, nullptr, &DdeServerStart, nullptr);
}

extern "C" void ASAPI DdeServerStop(void* /*clientData*/) {
    AVAppUnregisterNotification(AVAppWillQuitNSEL, nullptr, &DdeServerStop, nullptr);
}

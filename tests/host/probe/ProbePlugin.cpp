// A plug-in for tests of the host: it raises and catches host errors in its
// frames and writes what it saw as notes (which land in the host log). With
// PROBE_RAISE_IN_INIT set in its environment, its init raises and does not catch,
// after it has registered its notifications.
#include <cstdio>
#include <cstdlib>

#include "PluginSdk.h"

namespace {

// Raises errors through the host's API, catches them in DURING/HANDLER frames and reports each by
// a note. Control comes in by steps: PlugInMain hands out ProbeSetup, which stores the function
// tables and hands out ProbeHandshake, which hands out ProbeInit and ProbeUnload. ProbeInit runs
// the four catching functions and then registers the notification procedures. The order matters,
// because the later steps use the extension ID and tables that ProbeSetup stores in globals.
void NoteCaught(const char* what, ASErrorCode code) {
    char text[256];
    ASGetErrorString(code, text, sizeof text);
    char line[512];
    std::snprintf(line, sizeof line, "probe: %s caught %ld: %s", what, static_cast<long>(code), text);
    AVAlertNote(line);
}

void ASAPI LateDidInitialize(void*) { AVAlertNote("probe: late AVAppDidInitialize called"); }
void ASAPI SecondDidInitialize(void*) { AVAlertNote("probe: second AVAppDidInitialize called"); }

// Registers one procedure and unregisters another while the host is sending.
void ASAPI FirstDidInitialize(void*) {
    AVAlertNote("probe: first AVAppDidInitialize called");
    // LateDidInitialize is known to the host only from here on, and SecondDidInitialize is
    // withdrawn before it may have had its turn. Their notes in the log show what the host did
    // with each.
    AVAppRegisterNotification(AVAppDidInitializeNSEL, nullptr, &LateDidInitialize, nullptr);
    // The selector, procedure and null user data repeat those of the registration in ProbeInit,
    // which is how the entry is identified.
    AVAppUnregisterNotification(AVAppDidInitializeNSEL, nullptr, &SecondDidInitialize, nullptr);
}

void ASAPI WillQuit(void*) { AVAlertNote("probe: AVAppWillQuit called"); }

void CatchDocumentError() {
    DURING
        ASPathName path = ASPathFromPlatformPath(const_cast<char*>("/nonexistent/probe.pdf"));
        // If this raises, control jumps to HANDLER and the "returned" note is skipped, so the log
        // tells the two outcomes apart.
        PDDocOpen(path, nullptr, nullptr, false);
        AVAlertNote("probe: PDDocOpen returned");
    HANDLER
        NoteCaught("PDDocOpen", ERRORCODE);
    END_HANDLER
}

void CatchBadParameter() {
    DURING
        ASAtomGetString(static_cast<ASAtom>(0x7FFFFFFF));
        AVAlertNote("probe: ASAtomGetString returned");
    HANDLER
        NoteCaught("ASAtomGetString", ERRORCODE);
    END_HANDLER
}

void CatchOwnError() {
    // Registered ahead of DURING so that the variable is in scope in the handler, where it is
    // compared with ERRORCODE. It isn't changed inside the frame, so its value holds after the
    // jump.
    ASErrorCode own = ASRegisterErrorString("probe's own error");
    DURING
        ASRaise(own);
    HANDLER
        NoteCaught(ERRORCODE == own ? "ASRaise of its own code" : "ASRaise of another code", ERRORCODE);
    END_HANDLER
}

// An inner handler that raises again lands in the outer frame.
void CatchNested() {
    DURING
        DURING
            ASRaise(ErrNotPermitted);
        // The inner frame is already left when its handler runs, so this raise goes outward and
        // the note after END_HANDLER is skipped.
        HANDLER
            ASRaise(ERRORCODE);
        END_HANDLER
        AVAlertNote("probe: inner frame did not re-raise");
    HANDLER
        NoteCaught("outer frame", ERRORCODE);
    END_HANDLER
}

ASBool ASAPI ProbeInit(void) {
    CatchDocumentError();
    CatchBadParameter();
    CatchOwnError();
    CatchNested();
    // First goes in ahead of Second, so a host that sends in the order of registration reaches the
    // unregistering before Second's turn.
    AVAppRegisterNotification(AVAppDidInitializeNSEL, nullptr, &FirstDidInitialize, nullptr);
    AVAppRegisterNotification(AVAppDidInitializeNSEL, nullptr, &SecondDidInitialize, nullptr);
    AVAppRegisterNotification(AVAppWillQuitNSEL, nullptr, &WillQuit, nullptr);
    // No frame of this plug-in is open here, so the error passes out of ProbeInit to its caller,
    // and neither the "init done" note nor the return is reached.
    if (std::getenv("PROBE_RAISE_IN_INIT") != nullptr) ASRaise(ASRegisterErrorString("probe init failed"));
    AVAlertNote("probe: init done");
    return true;
}

ASBool ASAPI ProbeUnload(void) { return true; }

ASBool ASAPI ProbeHandshake(ASUns32, void* handshakeData) {
    PIHandshakeData* data = static_cast<PIHandshakeData*>(handshakeData);
    data->extensionName = ASAtomFromString("TEST_Probe");
    data->initCallback = ASCallbackCreate(gExtensionID, reinterpret_cast<ASProcPtr>(&ProbeInit));
    data->unloadCallback = ASCallbackCreate(gExtensionID, reinterpret_cast<ASProcPtr>(&ProbeUnload));
    return true;
}

ASBool ASAPI ProbeSetup(ASUns32, void* setupData) {
    PISetupData* data = static_cast<PISetupData*>(setupData);
    // The callbacks created here and in ProbeHandshake are made under this ID, so it is stored
    // first. The core table comes next because ASExtensionMgrGetHFT is itself called through it.
    gExtensionID = data->extensionID;
    gCoreHFT = data->coreHFT;
    gAcroSupportHFT = ASExtensionMgrGetHFT(ASAtomFromString("AcroSupport"), HFT_VERSION_4_0);
    gAcroViewHFT = ASExtensionMgrGetHFT(ASAtomFromString("AcroView"), HFT_VERSION_4_0);
    gPDModelHFT = ASExtensionMgrGetHFT(ASAtomFromString("PDModel"), HFT_VERSION_4_0);
    // Without any one of these tables the probe could not make its calls, so setup reports failure
    // before a handshake callback is handed over.
    if (gAcroSupportHFT == nullptr || gAcroViewHFT == nullptr || gPDModelHFT == nullptr) return false;
    data->handshakeCallback = ASCallbackCreate(gExtensionID, reinterpret_cast<ASProcPtr>(&ProbeHandshake));
    return true;
}

}  // namespace

extern "C" PI_EXPORT ASBool ASAPI PlugInMain(ASUns32, ASUns32* handshakeVersion, PISetupProc* setupProc, void*) {
    *handshakeVersion = HANDSHAKE_V0200;
    *setupProc = &ProbeSetup;
    return true;
}

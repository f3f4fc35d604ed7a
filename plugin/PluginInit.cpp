// Handshake, init and unload of the plug-in, and its About menu item.
#include "CommandServer.h"
#include "PluginEntry.h"
#include "StaleJobFiles.h"

namespace {

// "Norvastelのバージョン情報..." in code page 932: 28 bytes and the NUL.
const char kAboutTitle[] =
    "Norvastel"
    "\x82\xcc"                  // の
    "\x83" "o" "\x81" "["       // バー
    "\x83" "W" "\x83\x87"       // ジョ
    "\x83\x93"                  // ン
    "\x8f\xee\x95\xf1"          // 情報
    "...";
static_assert(sizeof(kAboutTitle) == 29, "the About title is 28 bytes");

const char kAboutName[] = "KVRN:AboutNorvastel";
const char kAboutText[] = "Norvastel 1.0\nCopyright (C) 2026 Norvastel. All rights reserved.";

// Places the item after every item already in the menu.
const ASInt32 kAboutPosition = 9999;

AVMenuItem gAboutItem = nullptr;

}  // namespace

extern "C" ASBool ASAPI PlugInHandshake(ASUns32 handshakeVersion, void* handshakeData) {
    if (handshakeVersion != HANDSHAKE_V0200) return false;
    PIHandshakeData* data = static_cast<PIHandshakeData*>(handshakeData);
    data->extensionName = ASAtomFromString("KVRN_Norvastel");
    data->exportHFTsCallback = nullptr;
    data->importReplaceAndRegisterCallback = nullptr;
    data->initCallback = ASCallbackCreate(gExtensionID, reinterpret_cast<ASProcPtr>(&PlugInInit));
    data->unloadCallback = ASCallbackCreate(gExtensionID, reinterpret_cast<ASProcPtr>(&PlugInUnload));
    return true;
}

extern "C" ASBool ASAPI PlugInInit(void) {
    // Job files that a run killed with its hosts left, passwords and all:
    // no driver is left to remove them, and the next run of this user may
    // be far off. The same checks as the driver's, so a job in flight stays.
    RemoveStaleJobFiles();
    AVMenu aboutMenu = AVMenubarAcquireMenuByName(AVAppGetMenubar(), "AboutExtensions");
    if (aboutMenu != nullptr) {
        gAboutItem = AVMenuItemNew(kAboutTitle, kAboutName, nullptr, false, 0, 0, nullptr, gExtensionID);
        AVMenuItemSetExecuteProc(gAboutItem, ASCallbackCreate(gExtensionID, reinterpret_cast<ASProcPtr>(&ShowAbout)),
                                 nullptr);
        AVMenuAddMenuItem(aboutMenu, gAboutItem, kAboutPosition);
        AVMenuRelease(aboutMenu);
    }
    AVAppRegisterNotification(AVAppDidInitializeNSEL, nullptr, &DdeServerStart, nullptr);
    AVAppRegisterNotification(AVAppWillQuitNSEL, nullptr, &DdeServerStop, nullptr);
    return true;
}

extern "C" void ASAPI ShowAbout(void* /*clientData*/) { AVAlertNote(kAboutText); }

extern "C" ASBool ASAPI PlugInUnload(void) {
    if (gAboutItem != nullptr) {
        AVMenuItemRemove(gAboutItem);
        AVMenuItemRelease(gAboutItem);
        gAboutItem = nullptr;
    }
    // Either may have unregistered itself already; the calls are made all the same.
    AVAppUnregisterNotification(AVAppDidInitializeNSEL, nullptr, &DdeServerStart, nullptr);
    AVAppUnregisterNotification(AVAppWillQuitNSEL, nullptr, &DdeServerStop, nullptr);
    return true;
}

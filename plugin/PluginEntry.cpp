// The plug-in's entry and table import: PlugInMain, the only export, hands
// the host PlugInSetup, which keeps the extension identifier and the Core table,
// imports the other tables in their order and hands back the handshake.
#include "PluginEntry.h"

namespace {

struct ImportedTable {
    const char* name;
    HFT* table;
    ASUns32 version;  // the version obtained
};

// The tables, in the order in which they are asked for.
ImportedTable gImports[] = {
    {"AcroSupport", &gAcroSupportHFT, 0},
    {"Cos", &gCosHFT, 0},
    {"PDModel", &gPDModelHFT, 0},
    {"PDFEditWrite", &gPDFEditWriteHFT, 0},
    {"PDFEditRead", &gPDFEditReadHFT, 0},
    {"PDSysFont", &gPDSysFontHFT, 0},
    {"PagePDEContent", &gPagePDEContentHFT, 0},
    {"AcroView", &gAcroViewHFT, 0},
    {"Win", &gWinHFT, 0},
};

const ASUns32 kTableVersion = HFT_VERSION_4_0;
// The lowest version accepted. It equals the version asked for, so each table
// is asked for once.
const ASUns32 kTableVersionFloor = HFT_VERSION_4_0;

// Asks for one table, from kTableVersion down to the floor. False when the host
// offers none of those versions.
bool ImportTable(ImportedTable& import) {
    for (ASUns32 version = kTableVersion; version >= kTableVersionFloor; --version) {
        HFT table = ASExtensionMgrGetHFT(ASAtomFromString(import.name), version);
        if (table != nullptr) {
            *import.table = table;
            import.version = version;
            return true;
        }
        if (version == 0) break;
    }
    return false;
}

}  // namespace

extern "C" ASBool ASAPI PlugInSetup(ASUns32 handshakeVersion, void* setupData) {
    PISetupData* data = static_cast<PISetupData*>(setupData);
    if (handshakeVersion != HANDSHAKE_V0200 || data == nullptr || data->handshakeVersion != HANDSHAKE_V0200)
        return false;
    gExtensionID = data->extensionID;
    gCoreHFT = data->coreHFT;
    for (ImportedTable& import : gImports)
        if (!ImportTable(import)) return false;
    data->handshakeCallback = ASCallbackCreate(gExtensionID, reinterpret_cast<ASProcPtr>(&PlugInHandshake));
    return true;
}

extern "C" PI_EXPORT ASBool ASAPI PlugInMain(ASUns32 appHandshakeVersion, ASUns32* handshakeVersion,
                                             PISetupProc* setupProc, void* /*windowsData*/) {
    *handshakeVersion = appHandshakeVersion < HANDSHAKE_V0200 ? appHandshakeVersion : HANDSHAKE_V0200;
    *setupProc = &PlugInSetup;
    return true;
}

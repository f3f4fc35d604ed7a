// PDModel: the document operations. Until they are wired to the document model
// each raises the host error "Not implemented".
#include "HostCall.h"
#include "SdkSelectors.h"
#include "Tables.h"

namespace host {

namespace {

PDDoc ASAPI DocOpen(ASPathName, ASFileSys, PDAuthProc, ASBool) {
    RaiseIfError(ErrNotImplemented);
    return nullptr;
}

void ASAPI DocSetNewCryptHandler(PDDoc, ASAtom) { RaiseIfError(ErrNotImplemented); }

void* ASAPI DocNewSecurityData(PDDoc) {
    RaiseIfError(ErrNotImplemented);
    return nullptr;
}

void ASAPI DocSetNewSecurityData(PDDoc, void*) { RaiseIfError(ErrNotImplemented); }

void ASAPI DocSetFlags(PDDoc, ASInt32) { RaiseIfError(ErrNotImplemented); }

void ASAPI DocCreateThumbs(PDDoc, ASInt32, ASInt32, PDThumbCreationServer, void*, ASAtom, ASInt32, ASInt32,
                           const char*, ASProgressMonitor, void*, ASCancelProc, void*) {
    RaiseIfError(ErrNotImplemented);
}

void ASAPI DocDeleteThumbs(PDDoc, ASInt32, ASInt32, ASProgressMonitor, void*) { RaiseIfError(ErrNotImplemented); }

void ASAPI DocSave(PDDoc, ASInt32, ASPathName, ASFileSys, ASProgressMonitor, void*) {
    RaiseIfError(ErrNotImplemented);
}

void ASAPI DocClose(PDDoc) { RaiseIfError(ErrNotImplemented); }

}  // namespace

const HFTRec& PDModelTable() {
    static ASProcPtr entries[PDModelNUMSELECTORS] = {};
    static const HFTRec table = [] {
        entries[PDDocOpenSEL] = TableEntry(&DocOpen);
        entries[PDDocSetNewCryptHandlerSEL] = TableEntry(&DocSetNewCryptHandler);
        entries[PDDocNewSecurityDataSEL] = TableEntry(&DocNewSecurityData);
        entries[PDDocSetNewSecurityDataSEL] = TableEntry(&DocSetNewSecurityData);
        entries[PDDocSetFlagsSEL] = TableEntry(&DocSetFlags);
        entries[PDDocCreateThumbsSEL] = TableEntry(&DocCreateThumbs);
        entries[PDDocDeleteThumbsSEL] = TableEntry(&DocDeleteThumbs);
        entries[PDDocSaveSEL] = TableEntry(&DocSave);
        entries[PDDocCloseSEL] = TableEntry(&DocClose);
        return HFTRec{HFT_VERSION_4_0, PDModelNUMSELECTORS, entries};
    }();
    return table;
}

}  // namespace host

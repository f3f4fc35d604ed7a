// Core: atoms, table import, callbacks, exception frames and the raising of errors.
#include "Atoms.h"
#include "Callbacks.h"
#include "HostCall.h"
#include "SdkHostTables.h"
#include "Tables.h"

namespace host {

namespace {

// Gives plug-ins the basic calls: text to atom and back, finding a function table by name and
// version, wrapping a procedure as a callback handle, and the frames that errors return to. Each
// call forwards to a shared instance. Work that may throw runs through RunCatching and
// RaiseIfError, while popping a frame, reading the last error and raising one go straight to
// ExceptionFrames.
ASAtom ASAPI AtomFromString(const char* text) {
    ASAtom atom = ASAtomNull;
    RaiseIfError(RunCatching([&] {
        if (text == nullptr) throw HostError(ErrBadParm, "Bad parameter");
        atom = Atoms::Instance().FromString(text);
    }));
    return atom;
}

const char* ASAPI AtomGetString(ASAtom atom) {
    const char* text = nullptr;
    // The caller receives a pointer into the atom's string, so Atoms has to keep that string in
    // place while a plug-in may read it.
    RaiseIfError(RunCatching([&] { text = Atoms::Instance().GetString(atom).c_str(); }));
    return text;
}

HFT ASAPI ExtensionMgrGetHFT(ASAtom name, ASUns32 version) {
    HFT table = nullptr;
    // The name comes in as an atom, but the registry is asked by text, so it is turned back first.
    RaiseIfError(RunCatching([&] { table = TableRegistry::Instance().Get(Atoms::Instance().GetString(name), version); }));
    return table;
}

ASCallback ASAPI CallbackCreate(ASExtension owner, ASProcPtr proc) {
    ASCallback callback = nullptr;
    RaiseIfError(RunCatching([&] { callback = Callbacks::Instance().Create(owner, proc); }));
    return callback;
}

void ASAPI CallbackDestroy(ASCallback callback) {
    RaiseIfError(RunCatching([&] { Callbacks::Instance().Destroy(callback); }));
}

void ASAPI PushExceptionFrame(void* jumpContext, ASRestoreProc restoreProc) {
    RaiseIfError(RunCatching([&] {
        // Refused at the push, since a null would otherwise show only when a later error uses the
        // frame.
        if (jumpContext == nullptr || restoreProc == nullptr) throw HostError(ErrBadParm, "Bad parameter");
        ExceptionFrames::Instance().Push(jumpContext, restoreProc);
    }));
}

void ASAPI PopExceptionFrame() { ExceptionFrames::Instance().Pop(); }

ASErrorCode ASAPI GetExceptionErrorCode() { return ExceptionFrames::Instance().LastError(); }

// ErrNoError would tell the receiver that nothing failed, so it is raised as ErrGeneral.
void ASAPI Raise(ASErrorCode error) { ExceptionFrames::Instance().Raise(error == ErrNoError ? ErrGeneral : error); }

}  // namespace

const HFTRec& CoreTable() {
    static ASProcPtr entries[CoreNUMSELECTORS];
    static const HFTRec table = [] {
        CoreProcs procs = {};
        procs.atomFromString = &AtomFromString;
        procs.atomGetString = &AtomGetString;
        procs.extensionMgrGetHFT = &ExtensionMgrGetHFT;
        procs.callbackCreate = &CallbackCreate;
        procs.callbackDestroy = &CallbackDestroy;
        procs.pushExceptionFrame = &PushExceptionFrame;
        procs.popExceptionFrame = &PopExceptionFrame;
        procs.getExceptionErrorCode = &GetExceptionErrorCode;
        procs.raise = &Raise;
        return LayOutCoreTable(&procs, entries);
    }();
    return table;
}

const HFTRec& EmptyTable() {
    // C++ has no array of length zero, so the empty table has one entry, which is null.
    static const ASProcPtr entries[1] = {nullptr};
    static const HFTRec table{HFT_VERSION_4_0, 1, entries};
    return table;
}

}  // namespace host

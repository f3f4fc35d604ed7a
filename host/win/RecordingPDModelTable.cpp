// PDModel of the Windows test host: the document operations over the
// recording model. A document is opened only when its file exists; every
// operation after that is recorded with its arguments, and nothing is written.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "Atoms.h"
#include "HostCall.h"
#include "Paths.h"
#include "RecordingModel.h"
#include "SdkHostTables.h"
#include "Tables.h"

namespace host {

namespace {

// What the host remembers of a document between calls: the path it was opened with, the name of
// its security handler (empty until one is set), and the security data last handed out for it,
// which it owns.
struct OpenDocument {
    std::string path;
    std::string handler;
    std::unique_ptr<StdSecurityDataRec> record;
};

// Owns the open documents and gives out their handles. A handle is the address of its entry; the
// entry is held through a unique_ptr, so the address stays the same while the map changes.
class OpenDocuments {
public:
    PDDoc Add(const std::string& path) {
        auto entry = std::make_unique<OpenDocument>();
        entry->path = path;
        PDDoc handle = reinterpret_cast<PDDoc>(entry.get());
        // The handle is taken before this line because the move leaves entry null.
        documents_.emplace(handle, std::move(entry));
        return handle;
    }
    OpenDocument& Get(PDDoc doc) {
        // The handle is looked up as a key and not cast back to a pointer, so null or a handle
        // already closed ends in ErrBadParm instead of a read of freed memory.
        auto found = documents_.find(doc);
        if (found == documents_.end()) throw HostError(ErrBadParm, "Bad parameter: not an open document");
        return *found->second;
    }
    void Remove(PDDoc doc) { documents_.erase(doc); }

    static OpenDocuments& Instance() {
        static OpenDocuments documents;
        return documents;
    }

private:
    std::map<PDDoc, std::unique_ptr<OpenDocument>> documents_;
};

std::string Number(const char* format, unsigned long value) {
    // The formats used here need at most ten characters for a 32-bit value, as in "0xFFFFFFFC";
    // snprintf would cut longer text to fit.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The value is shown as the number it is, so a flag set to something other than 0 or 1 can be seen
// in the record.
std::string Flag(const char* name, ASBool value) { return std::string(name) + "=" + std::to_string(value); }

// A password field up to its NUL, or the whole field marked unterminated.
std::string Password(const char (&field)[StdPasswordLength]) {
    // The search stops at the end of the field, so a full field without a NUL is not read past.
    // For "abc" the difference end - field is 3, the length of the text.
    const void* end = std::memchr(field, '\0', sizeof field);
    if (end == nullptr) return "<unterminated>";
    return "\"" + std::string(field, static_cast<const char*>(end) - field) + "\"";
}

// Whether both password fields hold only zeros after their text.
bool PaddingIsZero(const StdSecurityDataRec& r) {
    // Both arrays become plain pointers in this list, so their size has to come from
    // StdPasswordLength and not from sizeof.
    for (const char* field : {r.userPW, r.ownerPW}) {
        // For "abc" the bytes from index 3 to the end are checked. A field without a NUL gives the
        // full length, so it has no padding to check and does not make the result false.
        std::size_t length = strnlen(field, StdPasswordLength);
        for (std::size_t i = length; i < StdPasswordLength; ++i)
            if (field[i] != '\0') return false;
    }
    return true;
}

// Two lowercase digits for each byte, high half first: 0x0F becomes "0f". The bytes are unsigned
// so that the shift gives an index from 0 to 15; a negative char would index before the digits.
std::string Hex(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The null atom is answered here and not looked up in Atoms. The same text then serves as the
// handler name when no handler is given.
std::string AtomText(ASAtom atom) {
    return atom == ASAtomNull ? std::string("<none>") : Atoms::Instance().GetString(atom);
}

// Like each function of this table, it does its work in a lambda given to RunCatching and passes
// the outcome to RaiseIfError. The result is declared outside the lambda so that it can be
// returned afterwards.
PDDoc ASAPI DocOpen(ASPathName fileName, ASFileSys fileSys, PDAuthProc authProc, ASBool repair) {
    PDDoc doc = nullptr;
    RaiseIfError(RunCatching([&] {
        const std::string& path = Paths::Instance().PlatformPath(fileName);
        // Recorded before the file is looked for, so an attempt to open a missing file shows in
        // the record, and a planned raise comes before the "File not found" error.
        RecordingModel::Instance().Call("PDDocOpen", path,
                                        std::string("fileSys=") + (fileSys ? "given" : "null") +
                                            " authProc=" + (authProc ? "given" : "null") +
                                            " repair=" + std::to_string(repair));
        // A folder has attributes too, so it is ruled out by its own bit and reported as not
        // found.
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            throw HostError(ErrFileNotFound, "File not found");
        doc = OpenDocuments::Instance().Add(path);
    }));
    return doc;
}

void ASAPI DocSetNewCryptHandler(PDDoc doc, ASAtom handlerName) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        open.handler = AtomText(handlerName);
        RecordingModel::Instance().Call("PDDocSetNewCryptHandler", open.path, open.handler);
    }));
}

void* ASAPI DocNewSecurityData(PDDoc doc) {
    void* data = nullptr;
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        RecordingModel::Instance().Call("PDDocNewSecurityData", open.path, "");
        // DocSetNewCryptHandler has to come first with the atom of "Standard". A document that
        // never had a handler set holds an empty name and is refused here, after the call has been
        // recorded.
        if (open.handler != "Standard")
            throw HostError(ErrBadParm, "Bad parameter: no Standard security handler");
        // Filled with a pattern, so that a plug-in that does not clear it shows.
        open.record = std::make_unique<StdSecurityDataRec>();
        std::memset(open.record.get(), 0xA5, sizeof *open.record);
        // The caller gets a borrowed pointer. It stays valid until the next DocNewSecurityData for
        // this document, which replaces the record, or until the document is closed.
        data = open.record.get();
    }));
    return data;
}

void ASAPI DocSetNewSecurityData(PDDoc doc, void* securityData) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        if (securityData == nullptr) throw HostError(ErrBadParm, "Bad parameter: no security data");
        const StdSecurityDataRec& r = *static_cast<const StdSecurityDataRec*>(securityData);
        // "record=own" means that the caller passed the very block last handed out for this
        // document; a copy, or a block from another document, shows as "record=foreign". The data
        // is only read here and not kept.
        std::string arguments =
            std::string(securityData == open.record.get() ? "record=own" : "record=foreign") +
            " size=" + std::to_string(r.size) + " " + Flag("newUserPW", r.newUserPW) + " " +
            Flag("hasUserPW", r.hasUserPW) + " userPW=" + Password(r.userPW) + " " +
            Flag("newOwnerPW", r.newOwnerPW) + " " + Flag("hasOwnerPW", r.hasOwnerPW) +
            " ownerPW=" + Password(r.ownerPW) + " perms=" + Number("0x%08lX", r.perms) +
            " padding=" + (PaddingIsZero(r) ? "zero" : "dirty");
        RecordingModel::Instance().Call("PDDocSetNewSecurityData", open.path, arguments);
    }));
}

void ASAPI DocSetFlags(PDDoc doc, ASInt32 flags) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        // The cast makes the bits print as an unsigned number, and there is no padding: 1 is
        // recorded as "0x1", while the permissions above have eight digits.
        RecordingModel::Instance().Call("PDDocSetFlags", open.path,
                                        Number("0x%lX", static_cast<ASUns32>(flags)));
    }));
}

void ASAPI DocCreateThumbs(PDDoc doc, ASInt32 firstPage, ASInt32 lastPage, PDThumbCreationServer server,
                           void* serverData, ASAtom colorSpace, ASInt32 bitsPerComponent, ASInt32 hiVal,
                           const char* lookupTable, ASProgressMonitor monitor, void* monitorData,
                           ASCancelProc cancel, void* cancelData) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        // Each comparison adds 0 or 1, so a call without server, monitor, cancel procedure and
        // their data records nullCallbacks=6.
        int nulls = (server == nullptr) + (serverData == nullptr) + (monitor == nullptr) +
                    (monitorData == nullptr) + (cancel == nullptr) + (cancelData == nullptr);
        std::string table =
            lookupTable == nullptr
                ? std::string("<none>")
                : Hex(reinterpret_cast<const unsigned char*>(lookupTable),
                      hiVal >= 0 && hiVal < 256 ? 3 * static_cast<std::size_t>(hiVal + 1) : 0);
        RecordingModel::Instance().Call(
            "PDDocCreateThumbs", open.path,
            "first=" + std::to_string(firstPage) + " last=" + std::to_string(lastPage) +
                " colorSpace=" + AtomText(colorSpace) + " bits=" + std::to_string(bitsPerComponent) +
                " hiVal=" + std::to_string(hiVal) + " nullCallbacks=" + std::to_string(nulls) +
                " table=" + table);
    }));
}

void ASAPI DocDeleteThumbs(PDDoc doc, ASInt32 firstPage, ASInt32 lastPage, ASProgressMonitor monitor,
                           void* monitorData) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        RecordingModel::Instance().Call(
            "PDDocDeleteThumbs", open.path,
            "first=" + std::to_string(firstPage) + " last=" + std::to_string(lastPage) +
                " nullCallbacks=" + std::to_string((monitor == nullptr) + (monitorData == nullptr)));
    }));
}

void ASAPI DocSave(PDDoc doc, ASInt32 saveFlags, ASPathName newPath, ASFileSys fileSys,
                   ASProgressMonitor monitor, void* monitorData) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        const std::string& path = Paths::Instance().PlatformPath(newPath);
        // The call is recorded under the path the document was opened with, and the new path
        // appears only after "to=". The document keeps its old path, so later calls and the file
        // names of faults still go by that one.
        RecordingModel::Instance().Call(
            "PDDocSave", open.path,
            "flags=" + Number("0x%lX", static_cast<ASUns32>(saveFlags)) + " to=" + path +
                " fileSys=" + (fileSys ? "given" : "null") +
                " nullCallbacks=" + std::to_string((monitor == nullptr) + (monitorData == nullptr)));
    }));
}

void ASAPI DocClose(PDDoc doc) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        RecordingModel::Instance().Call("PDDocClose", open.path, "");
        // Removed only after the call was recorded: when a fault raises there, the document stays
        // open and its handle stays valid. Removal frees the entry and its security data, so open
        // must not be used after this line.
        OpenDocuments::Instance().Remove(doc);
    }));
}

// The recording model writes no security, so every file it finds is one without.
ASInt32 ASAPI DocCheckSecurity(ASPathName fileName, ASFileSys fileSys, void* securityData) {
    RaiseIfError(RunCatching([&] {
        const std::string& path = Paths::Instance().PlatformPath(fileName);
        std::string arguments = std::string("fileSys=") + (fileSys ? "given" : "null");
        // The security data is optional; without it the line ends after the fileSys text.
        if (securityData != nullptr) {
            const StdSecurityDataRec& r = *static_cast<const StdSecurityDataRec*>(securityData);
            arguments += " userPW=" + Password(r.userPW) + " ownerPW=" + Password(r.ownerPW) +
                         " perms=" + Number("0x%08lX", r.perms);
        }
        // No open document is needed, so the call is recorded under the path it was given, and
        // before the file is looked for, as in DocOpen.
        RecordingModel::Instance().Call("PDDocCheckSecurity", path, arguments);
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            throw HostError(ErrFileNotFound, "File not found");
    }));
    return PDSecurityNone;
}

}  // namespace

const HFTRec& PDModelTable() {
    static ASProcPtr entries[PDModelNUMSELECTORS];
    static const HFTRec table = [] {
        PDModelProcs procs = {};
        procs.docOpen = &DocOpen;
        procs.docSetNewCryptHandler = &DocSetNewCryptHandler;
        procs.docNewSecurityData = &DocNewSecurityData;
        procs.docSetNewSecurityData = &DocSetNewSecurityData;
        procs.docSetFlags = &DocSetFlags;
        procs.docCreateThumbs = &DocCreateThumbs;
        procs.docDeleteThumbs = &DocDeleteThumbs;
        procs.docSave = &DocSave;
        procs.docClose = &DocClose;
        procs.docCheckSecurity = &DocCheckSecurity;
        return LayOutPDModelTable(&procs, entries);
    }();
    return table;
}

}  // namespace host

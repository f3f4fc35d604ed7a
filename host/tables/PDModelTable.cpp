// PDModel: the document operations, over the document model (PdfDocument).
//
// A PDDoc is the address of an OpenDocuments entry; every operation looks it
// up first, so a closed or made-up document is a "Bad parameter" error and
// never a stray pointer. Each operation runs its work through RunCatching: the
// document model's messages become host errors with the same text.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Atoms.h"
#include "HostCall.h"
#include "PdfDocument.h"
#include "Paths.h"
#include "SecurityCheck.h"
#include "SdkHostTables.h"
#include "Tables.h"

namespace host {

namespace {

// Opens, secures, saves and closes documents for plug-ins, adds or deletes their thumbnails, and
// checks the security of a file. DocOpen stores the document in OpenDocuments and returns the
// handle that later calls take until DocClose removes the entry. Setting passwords has a fixed
// order: DocSetNewCryptHandler, then DocNewSecurityData for a record to fill in, then
// DocSetNewSecurityData, and DocSave after that. DocCheckSecurity takes a path and needs no open
// document.
const char kStandardHandler[] = "Standard";
const char kDeviceRgb[] = "DeviceRGB";

// What the host keeps for one open document beside the document itself.
struct OpenDocument {
    // Owned by the entry, so removing the entry destroys the document together with its security
    // records.
    std::unique_ptr<PdfDocument> document;
    bool standardHandler = false;  // PDDocSetNewCryptHandler("Standard") was called
    // Records handed out by PDDocNewSecurityData; they live until the close.
    std::vector<std::unique_ptr<StdSecurityDataRec>> records;
    // Starts at 0 and gains bits through DocSetFlags, which never clears one.
    ASInt32 flags = 0;
};

// Owns the open documents, keyed by handle. Each entry sits behind a unique_ptr, so adding or
// erasing others never moves it and its address stays valid as a handle until Remove.
class OpenDocuments {
public:
    PDDoc Add(std::unique_ptr<PdfDocument> document) {
        auto entry = std::make_unique<OpenDocument>();
        entry->document = std::move(document);
        // Taken before the move, which leaves entry empty. Moving the unique_ptr does not change
        // the address of the OpenDocument, so the key and the stored object still match.
        PDDoc handle = reinterpret_cast<PDDoc>(entry.get());
        documents_.emplace(handle, std::move(entry));
        return handle;
    }
    OpenDocument& Get(PDDoc doc) {
        auto found = documents_.find(doc);
        if (found == documents_.end()) throw HostError(ErrBadParm, "Bad parameter: not an open document");
        return *found->second;
    }
    void Remove(PDDoc doc) {
        // Called for its check alone: erase ignores a key it does not find, and this turns a
        // second close into an error.
        Get(doc);
        documents_.erase(doc);
    }

    static OpenDocuments& Instance() {
        static OpenDocuments documents;
        return documents;
    }

private:
    std::map<PDDoc, std::unique_ptr<OpenDocument>> documents_;
};

// Being noreturn, it lets the checks below stand as plain guards with no return after them. It
// throws, so it must be called inside RunCatching.
[[noreturn]] void BadArgument(const std::string& what) { throw HostError(ErrBadParm, "Bad parameter: " + what); }

// A password field of the record: its text up to the NUL, which must lie
// within the field.
std::string PasswordField(const char (&field)[StdPasswordLength], const char* name) {
    // The parameter is a reference to the array, so sizeof gives the whole field and not the size
    // of a pointer. The search stops at the field's end, which leaves at most StdPasswordLength -
    // 1 bytes for the password.
    const void* end = std::memchr(field, '\0', sizeof field);
    if (end == nullptr) BadArgument(std::string("the security data's ") + name + " is not terminated");
    return std::string(field, static_cast<const char*>(end) - field);
}

PDDoc ASAPI DocOpen(ASPathName fileName, ASFileSys fileSys, PDAuthProc, ASBool) {
    PDDoc doc = nullptr;
    RaiseIfError(RunCatching([&] {
        // The default file system is the only one this host has.
        if (fileSys != nullptr) BadArgument("unknown file system");
        // The document model never repairs and tries only the empty password.
        const std::string& path = Paths::Instance().PlatformPath(fileName);
        // If Open throws, Add is not reached, so a failed open leaves no entry behind.
        doc = OpenDocuments::Instance().Add(PdfDocument::Open(path));
    }));
    return doc;
}

void ASAPI DocSetNewCryptHandler(PDDoc doc, ASAtom handlerName) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        const std::string& name = Atoms::Instance().GetString(handlerName);
        if (name != kStandardHandler) BadArgument("no security handler \"" + name + "\"");
        // DocNewSecurityData and DocSetNewSecurityData test this flag and refuse to work without
        // it. Setting it does not touch the document itself.
        open.standardHandler = true;
    }));
}

void* ASAPI DocNewSecurityData(PDDoc doc) {
    void* data = nullptr;
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        if (!open.standardHandler) BadArgument("the document has no new security handler");
        auto record = std::make_unique<StdSecurityDataRec>();
        // Zeroing leaves size at 0 and both password flags off. The plug-in has to set size to
        // sizeof(StdSecurityDataRec), or DocSetNewSecurityData refuses the record.
        std::memset(record.get(), 0, sizeof *record);
        // Read before push_back takes the record over. The plug-in writes through this pointer but
        // does not own it; a growing vector moves the unique_ptrs and not the records.
        data = record.get();
        open.records.push_back(std::move(record));
    }));
    return data;
}

void ASAPI DocSetNewSecurityData(PDDoc doc, void* securityData) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        if (!open.standardHandler) BadArgument("the document has no new security handler");
        if (securityData == nullptr) BadArgument("no security data");
        const StdSecurityDataRec& record = *static_cast<const StdSecurityDataRec*>(securityData);
        // Tested before the other fields are read, since a record of another size may have them at
        // other offsets.
        if (record.size != sizeof(StdSecurityDataRec)) BadArgument("the security data has the wrong size");
        // Both fields are read whatever their flags say, so an unterminated field is refused even
        // when its password is not in use.
        std::string user = PasswordField(record.userPW, "user password");
        std::string owner = PasswordField(record.ownerPW, "owner password");
        // The flags decide, not the text: with hasUserPW off and "abc" in userPW, the user
        // password passed on is empty.
        open.document->SetStandardSecurity(record.hasUserPW ? user : std::string(),
                                           record.hasOwnerPW ? owner : std::string(), record.perms);
    }));
}

void ASAPI DocSetFlags(PDDoc doc, ASInt32 flags) {
    // Every save is a full save, so the flags are kept but change nothing.
    RaiseIfError(RunCatching([&] { OpenDocuments::Instance().Get(doc).flags |= flags; }));
}

void ASAPI DocCreateThumbs(PDDoc doc, ASInt32 firstPage, ASInt32 lastPage, PDThumbCreationServer, void*,
                           ASAtom colorSpace, ASInt32 bitsPerComponent, ASInt32 hiVal, const char* lookupTable,
                           ASProgressMonitor, void*, ASCancelProc, void*) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        if (Atoms::Instance().GetString(colorSpace) != kDeviceRgb)
            BadArgument("thumbnails need an indexed DeviceRGB colour space");
        if (bitsPerComponent != 8) BadArgument("thumbnails need 8 bits per component");
        // hiVal is the highest index, so 255 means 256 colours. At three bytes each the caller's
        // table must hold 768 bytes; a bare pointer carries no length, so that cannot be tested
        // here.
        if (hiVal != 255) BadArgument("thumbnails need a colour table with the high index 255");
        if (lookupTable == nullptr) BadArgument("no colour table");
        open.document->CreateThumbnails(firstPage, lastPage, reinterpret_cast<const unsigned char*>(lookupTable),
                                        hiVal);
    }));
}

void ASAPI DocDeleteThumbs(PDDoc doc, ASInt32 firstPage, ASInt32 lastPage, ASProgressMonitor, void*) {
    RaiseIfError(RunCatching(
        [&] { OpenDocuments::Instance().Get(doc).document->DeleteThumbnails(firstPage, lastPage); }));
}

void ASAPI DocSave(PDDoc doc, ASInt32 saveFlags, ASPathName newPath, ASFileSys fileSys, ASProgressMonitor, void*) {
    RaiseIfError(RunCatching([&] {
        OpenDocument& open = OpenDocuments::Instance().Get(doc);
        if (fileSys != nullptr) BadArgument("unknown file system");
        // Tests one bit, so other flags may be set beside PDSaveFull. PDSaveLinearized is the only
        // other one looked at.
        if ((saveFlags & PDSaveFull) == 0) BadArgument("only a full save is offered");
        const std::string& path = Paths::Instance().PlatformPath(newPath);
        open.document->Save(path, (saveFlags & PDSaveLinearized) != 0);
    }));
}

void ASAPI DocClose(PDDoc doc) {
    // The records from DocNewSecurityData go with the entry, so a plug-in must not use those
    // pointers after the close.
    RaiseIfError(RunCatching([&] { OpenDocuments::Instance().Remove(doc); }));
}

ASInt32 ASAPI DocCheckSecurity(ASPathName fileName, ASFileSys fileSys, void* securityData) {
    ASInt32 verdict = PDSecurityUnknown;
    RaiseIfError(RunCatching([&] {
        if (fileSys != nullptr) BadArgument("unknown file system");
        if (securityData == nullptr) BadArgument("no security data");
        const StdSecurityDataRec& record = *static_cast<const StdSecurityDataRec*>(securityData);
        // No document is involved, so the record need not come from DocNewSecurityData, but it has
        // to meet the same rules on size and terminated passwords as in DocSetNewSecurityData.
        if (record.size != sizeof(StdSecurityDataRec)) BadArgument("the security data has the wrong size");
        const std::string user = PasswordField(record.userPW, "user password");
        const std::string owner = PasswordField(record.ownerPW, "owner password");
        const std::string& path = Paths::Instance().PlatformPath(fileName);
        // The verdict is translated case by case and not cast, so the host's enum and the SDK's
        // constants need not share their numbers. A new SecurityVerdict needs a case here, or the
        // caller gets PDSecurityUnknown.
        switch (CheckSecurity(path, record.hasUserPW ? user : std::string(), record.hasOwnerPW ? owner : std::string(),
                              record.perms)) {
            case SecurityVerdict::kNone: verdict = PDSecurityNone; break;
            case SecurityVerdict::kAsAsked: verdict = PDSecurityAsAsked; break;
            case SecurityVerdict::kOther: verdict = PDSecurityOther; break;
            case SecurityVerdict::kUnknown: verdict = PDSecurityUnknown; break;
        }
    }));
    return verdict;
}

}  // namespace

const HFTRec& PDModelTable() {
    // Kept for the life of the process along with the table, so the reference returned stays valid
    // for every caller.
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

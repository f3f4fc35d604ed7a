/*
 * Plays the plug-in's host, DDEML and job file in memory for one execute transaction at a time.
 * Reset installs the host tables and clears gRecord; the target then sets the block and
 * raiseAtCall, and Execute passes its bytes to DdeServerCallback. The plug-in's calls come back
 * through the Dde functions, FileMap and the table entries, which check their arguments with
 * FUZZ_CHECK and note in gRecord what was opened, made, closed or released. Step, called by the
 * job operations, can raise at a chosen call, which tests the clean-up from that point. The target
 * reads gRecord once Execute has returned.
 */
#include "FakePluginHost.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "CommandServer.h"
#include "FileMap.h"
#include "OrphanJobFile.h"
#include "FuzzCheck.h"
#include "SdkHostTables.h"

namespace fakehost {

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what lets the targets link to this one.
const char kJobFilePath[] = "/job-file";
Record gRecord;

namespace {

struct Frame {
    void* context;
    ASRestoreProc restore;
};
std::vector<Frame> gFrames;
ASErrorCode gLastError = 0;
// A text longer than the error field, so that the cut at the field's end shows.
const std::string kErrorText(300, 'e');

// Handles the plug-in gets: addresses of these bytes, never dereferenced by it.
char gDocument, gPaths[2];

// The restore procedure must not return: it has to jump back to the code that pushed the frame,
// and abort catches one that does return. The frame stays on gFrames here, so frameDepth comes
// back to 0 only when PopFrame is called for it.
[[noreturn]] void ASAPI Raise(ASErrorCode code) {
    FUZZ_CHECK(!gFrames.empty());
    gRecord.raised = true;
    gLastError = code;
    Frame top = gFrames.back();
    top.restore(top.context);
    std::abort();
}

// Every job operation may raise; the chosen one does.
void Step() {
    // The count goes up before the raise, so a run raises here at most once: with raiseAtCall 2
    // the third call raises, and a later DocClose during clean-up sees 3 and goes through. The
    // default of -1 never matches, as the count starts at 0.
    if (gRecord.hostCalls++ == gRecord.raiseAtCall) Raise(ErrGeneral);
}

// The text must be the field itself, not a copy or a place inside it, and have its NUL within
// fieldSize bytes.
bool InField(const char* text, const char* field, size_t fieldSize) {
    return text == field && std::memchr(field, '\0', fieldSize) != nullptr;
}

// Core.
ASAtom ASAPI AtomFromString(const char* name) { return name[0] == 'S' ? 1 : 2; }
// gFrames and frameDepth move together, so a depth other than 0 after the run means that a push
// had no matching pop.
void ASAPI PushFrame(void* context, ASRestoreProc restore) {
    gFrames.push_back({context, restore});
    ++gRecord.frameDepth;
}
void ASAPI PopFrame() {
    FUZZ_CHECK(!gFrames.empty());
    gFrames.pop_back();
    --gRecord.frameDepth;
}
ASErrorCode ASAPI ExceptionErrorCode() { return gLastError; }

// AcroSupport.
char* ASAPI ErrorString(ASErrorCode, char* buffer, ASInt32 bufferSize) {
    FUZZ_CHECK(buffer == gRecord.block->errorText && bufferSize <= 256);
    // Leaves room for the NUL: a bufferSize of 255 gives 254 letters and a NUL at index 254, so
    // the last byte of the 256-byte field stays untouched.
    size_t length = std::min(kErrorText.size(), static_cast<size_t>(bufferSize - 1));
    std::memcpy(buffer, kErrorText.data(), length);
    buffer[length] = '\0';
    return buffer;
}
ASErrorCode ASAPI RegisterErrorString(const char* text) {
    FUZZ_CHECK(text != nullptr && std::strlen(text) < 256);
    return ErrRuntimeFirst;
}
ASPathName ASAPI PathFromPlatformPath(void* platformPath) {
    const char* text = static_cast<const char*>(platformPath);
    JobBlock* block = gRecord.block;
    // Only a path field of the block, and only when it ends inside the field.
    FUZZ_CHECK(InField(text, block->sourcePath, sizeof block->sourcePath) ||
               InField(text, block->targetPath, sizeof block->targetPath));
    // Raising comes before the count, since a path that was never made needs no release.
    Step();
    ++gRecord.pathsMade;
    // Source and target get different handles, so that DocOpen, DocCheckSecurity and DocSave can
    // tell when the wrong path is passed.
    return reinterpret_cast<ASPathName>(&gPaths[text == block->sourcePath ? 0 : 1]);
}
// Has no Step and so cannot raise, which keeps the release of a path from failing halfway through
// clean-up.
void ASAPI ReleasePath(ASFileSys, ASPathName path) {
    FUZZ_CHECK(path != nullptr);
    ++gRecord.pathsReleased;
}

// PDModel.
PDDoc ASAPI DocOpen(ASPathName path, ASFileSys, PDAuthProc auth, ASBool repair) {
    FUZZ_CHECK(path == reinterpret_cast<ASPathName>(&gPaths[0]) && auth == nullptr && repair == 0);
    Step();
    ++gRecord.docsOpened;
    return reinterpret_cast<PDDoc>(&gDocument);
}
void ASAPI SetCryptHandler(PDDoc, ASAtom handler) {
    // AtomFromString gives 1 only to names that begin with 'S', and 2 to others.
    FUZZ_CHECK(handler == 1);
    Step();
}
StdSecurityDataRec gSecurity;
void* ASAPI NewSecurityData(PDDoc) {
    Step();
    // Filled with a non-zero pattern so that a member the job forgets to set does not pass for a
    // zero or an empty text in SetSecurityData.
    std::memset(&gSecurity, 0xA5, sizeof gSecurity);
    return &gSecurity;
}
void ASAPI SetSecurityData(PDDoc, void* data) {
    FUZZ_CHECK(data == &gSecurity);
    Step();
    const JobBlock* block = gRecord.block;
    const StdSecurityDataRec& record = gSecurity;
    FUZZ_CHECK(record.size == sizeof(StdSecurityDataRec));
    // The passwords must end inside their fields before strcmp may read them.
    FUZZ_CHECK(std::memchr(record.userPW, '\0', sizeof record.userPW) != nullptr);
    FUZZ_CHECK(std::memchr(record.ownerPW, '\0', sizeof record.ownerPW) != nullptr);
    FUZZ_CHECK(std::strcmp(record.userPW, block->userPassword) == 0);
    FUZZ_CHECK(std::strcmp(record.ownerPW, block->ownerPassword) == 0);
    const ASBool user = record.userPW[0] != '\0', owner = record.ownerPW[0] != '\0';
    // The flags must be exactly 0 or 1 and follow the texts: with a user password "abc" and no
    // owner password, both user flags are 1 and both owner flags 0.
    FUZZ_CHECK(record.newUserPW == user && record.hasUserPW == user);
    FUZZ_CHECK(record.newOwnerPW == owner && record.hasOwnerPW == owner);
    FUZZ_CHECK(record.perms == block->permissions);
    gRecord.securitySet = true;
}
void ASAPI SetFlags(PDDoc, ASInt32) { Step(); }
void ASAPI CreateThumbs(PDDoc, ASInt32 first, ASInt32 last, PDThumbCreationServer, void*, ASAtom, ASInt32 bits,
                        ASInt32 high, const char* table, ASProgressMonitor, void*, ASCancelProc, void*) {
    FUZZ_CHECK(first == 0 && last == PDLastPage && bits == 8 && high == 255 && table != nullptr);
    Step();
    gRecord.thumbsCreated = true;
}
void ASAPI DeleteThumbs(PDDoc, ASInt32 first, ASInt32 last, ASProgressMonitor, void*) {
    FUZZ_CHECK(first == 0 && last == PDLastPage);
    Step();
    gRecord.thumbsDeleted = true;
}
void ASAPI DocSave(PDDoc doc, ASInt32 flags, ASPathName path, ASFileSys, ASProgressMonitor, void*) {
    FUZZ_CHECK(doc == reinterpret_cast<PDDoc>(&gDocument));
    FUZZ_CHECK(path == reinterpret_cast<ASPathName>(&gPaths[1]));
    Step();
    // Set only after Step, so saveFlags keeps its initial -1 when the save raises or is never
    // reached.
    gRecord.saveFlags = flags;
}
// Finds every file without security, so that a job never ends as already secured.
ASInt32 ASAPI DocCheckSecurity(ASPathName path, ASFileSys fileSys, void* data) {
    // Unlike SetSecurityData, this accepts a record from any address, so the caller may use its
    // own instead of the one from NewSecurityData.
    FUZZ_CHECK(path == reinterpret_cast<ASPathName>(&gPaths[0]) && fileSys == nullptr && data != nullptr);
    Step();
    const JobBlock* block = gRecord.block;
    const StdSecurityDataRec& record = *static_cast<const StdSecurityDataRec*>(data);
    FUZZ_CHECK(record.size == sizeof(StdSecurityDataRec));
    FUZZ_CHECK(std::strcmp(record.userPW, block->userPassword) == 0);
    FUZZ_CHECK(std::strcmp(record.ownerPW, block->ownerPassword) == 0);
    FUZZ_CHECK(record.perms == block->permissions);
    ++gRecord.securityChecks;
    return PDSecurityNone;
}
void ASAPI DocClose(PDDoc doc) {
    FUZZ_CHECK(doc == reinterpret_cast<PDDoc>(&gDocument));
    // Counted before Step, the reverse of DocOpen: a close that raises still counts as done, so
    // the job is not expected to close the document again.
    ++gRecord.docsClosed;
    Step();
}

// AcroView: the server's start and stop only.
void ASAPI AlertNote(const char*) {}
void ASAPI UnregisterNotification(NSelector, ASExtension, AVNotificationProc, void*) {}

// The tables hold only the operations the command server and the securing job
// call; any other entry is null, so that a call to it shows at once.
void InstallTables() {
    static ASProcPtr coreEntries[CoreNUMSELECTORS], supportEntries[AcroSupportNUMSELECTORS],
        modelEntries[PDModelNUMSELECTORS], viewEntries[AcroViewNUMSELECTORS];
    // The static tables are built on the first call only; later calls just set the four global
    // pointers again. Members not assigned below stay null through the empty initializer.
    static const HFTRec coreTable = [] {
        CoreProcs procs = {};
        procs.atomFromString = &AtomFromString;
        procs.pushExceptionFrame = &PushFrame;
        procs.popExceptionFrame = &PopFrame;
        procs.getExceptionErrorCode = &ExceptionErrorCode;
        procs.raise = &Raise;
        return LayOutCoreTable(&procs, coreEntries);
    }();
    static const HFTRec supportTable = [] {
        AcroSupportProcs procs = {};
        procs.getErrorString = &ErrorString;
        procs.registerErrorString = &RegisterErrorString;
        procs.pathFromPlatformPath = &PathFromPlatformPath;
        procs.fileSysReleasePath = &ReleasePath;
        return LayOutAcroSupportTable(&procs, supportEntries);
    }();
    static const HFTRec modelTable = [] {
        PDModelProcs procs = {};
        procs.docOpen = &DocOpen;
        procs.docSetNewCryptHandler = &SetCryptHandler;
        procs.docNewSecurityData = &NewSecurityData;
        procs.docSetNewSecurityData = &SetSecurityData;
        procs.docSetFlags = &SetFlags;
        procs.docCreateThumbs = &CreateThumbs;
        procs.docDeleteThumbs = &DeleteThumbs;
        procs.docSave = &DocSave;
        procs.docClose = &DocClose;
        procs.docCheckSecurity = &DocCheckSecurity;
        return LayOutPDModelTable(&procs, modelEntries);
    }();
    static const HFTRec viewTable = [] {
        AcroViewProcs procs = {};
        procs.alertNote = &AlertNote;
        procs.appUnregisterNotification = &UnregisterNotification;
        return LayOutAcroViewTable(&procs, viewEntries);
    }();
    gCoreHFT = &coreTable;
    gAcroSupportHFT = &supportTable;
    gPDModelHFT = &modelTable;
    gAcroViewHFT = &viewTable;
}

// The execute transaction's data, as DDEML hands it to the server.
std::vector<char>* gData = nullptr;

}  // namespace

void Reset() {
    InstallTables();
    gFrames.clear();
    // Also clears block and raiseAtCall, so a target must set them after Reset. With block left
    // null, FileMap::Open finds no file at all.
    gRecord = Record();
}

HDDEDATA Execute(const std::vector<char>& data) {
    // A block of exactly the data's size, so that a read past it is seen.
    std::unique_ptr<std::vector<char>> copy(new std::vector<char>(data));
    // The address of the copy serves as the data handle, and gData holds it only while the
    // callback runs, so the Dde functions can compare the handle they are given with it.
    gData = copy.get();
    HDDEDATA answer = DdeServerCallback(XTYP_EXECUTE, 0, nullptr, nullptr, nullptr,
                                        reinterpret_cast<HDDEDATA>(copy.get()), 0, 0);
    gData = nullptr;
    return answer;
}

}  // namespace fakehost

using fakehost::gRecord;

// DDEML, as far as the server uses it.
LPBYTE DdeAccessData(HDDEDATA hData, LPDWORD pcbDataSize) {
    FUZZ_CHECK(reinterpret_cast<std::vector<char>*>(hData) == fakehost::gData);
    ++gRecord.accessed;
    if (pcbDataSize != nullptr) *pcbDataSize = static_cast<DWORD>(fakehost::gData->size());
    // Empty data comes as a null pointer, as there is nothing to read.
    return fakehost::gData->empty() ? nullptr : reinterpret_cast<LPBYTE>(fakehost::gData->data());
}
BOOL DdeUnaccessData(HDDEDATA hData) {
    FUZZ_CHECK(reinterpret_cast<std::vector<char>*>(hData) == fakehost::gData);
    ++gRecord.unaccessed;
    return TRUE;
}
// The callback passed in is not kept, because Execute calls DdeServerCallback directly.
UINT DdeInitializeA(LPDWORD pidInst, PFNCALLBACK, DWORD, DWORD) {
    *pidInst = 1;
    return DMLERR_NO_ERROR;
}
BOOL DdeUninitialize(DWORD) { return TRUE; }
HSZ DdeCreateStringHandleA(DWORD, LPCSTR, int) { return nullptr; }
BOOL DdeFreeStringHandle(DWORD, HSZ) { return TRUE; }
HDDEDATA DdeNameService(DWORD, HSZ, HSZ, UINT) { return nullptr; }

// The job file: the one path kJobFilePath maps the record's block; no other
// path exists. Nothing on disk is touched.
FileMap::FileMap() : deleteOnClose(false), name(nullptr), size(0), file(nullptr), mapping(nullptr), view(nullptr) {}
FileMap::~FileMap() { Close(); }
bool FileMap::CreateTemp(const char*, const char*, uint32_t, bool, bool) { return false; }
bool FileMap::OpenJobBlock(const char* path) { return Open(path, kJobBlockSize, false, false); }
bool FileMap::Open(const char* path, uint32_t mapSize, bool zeroFill, bool deleteAtClose) {
    FUZZ_CHECK(std::memchr(path, '\0', MAX_PATH) != nullptr);
    FUZZ_CHECK(mapSize == kJobBlockSize && !zeroFill && !deleteAtClose);
    // Noted before the lookup, so a target can check the path the server took from the command
    // even when the open fails.
    gRecord.openedPath = path;
    if (std::strcmp(path, fakehost::kJobFilePath) != 0 || gRecord.block == nullptr) {
        return false;
    }
    ++gRecord.opened;
    // The view is the target's own block, not a copy: what the job writes to it is there for the
    // target to compare afterwards. The target keeps ownership, so Close only forgets the pointer.
    view = gRecord.block;
    size = mapSize;
    return true;
}
bool FileMap::Close() {
    // Only a close that ends a view counts. The destructor calls Close again, and without this
    // test an explicit Close followed by the destructor would give 2 for one open.
    if (view != nullptr) ++gRecord.closed;
    view = nullptr;
    size = 0;
    return true;
}
bool FileMap::Map(const char*, uint32_t, bool, bool, bool) { return false; }

// The fake job file has no identity, so the clean-up after a driver that has
// gone never runs.
bool FileIdentityOf(HANDLE, FileIdentity*) { return false; }
bool ConversationGone(HCONV) { return false; }
void RemoveOrphanJobFile(const char*, const FileIdentity&) { FUZZ_CHECK(false); }

// AcroSupport: error texts and host paths.
#include <algorithm>
#include <cstring>

#include "ErrorRegistry.h"
#include "HostCall.h"
#include "Paths.h"
#include "SdkHostTables.h"
#include "Tables.h"

namespace host {

namespace {

// Writes the text of error into buffer, cut to bufferSize - 1 bytes and always
// NUL-terminated.
char* ASAPI GetErrorString(ASErrorCode error, char* buffer, ASInt32 bufferSize) {
    // With a size of 0, bufferSize - 1 would be -1, which as size_t is a huge bound for the copy;
    // the buffer is left untouched instead.
    if (buffer == nullptr || bufferSize <= 0) return buffer;
    RaiseIfError(RunCatching([&] {
        std::string text = ErrorRegistry::Instance().Text(error);
        // A text of 5 bytes and a buffer of 4 give length 3: bytes 0 to 2 hold text and byte 3 the
        // NUL.
        std::size_t length = std::min(text.size(), static_cast<std::size_t>(bufferSize - 1));
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
    }));
    return buffer;
}

ASErrorCode ASAPI RegisterErrorString(const char* text) {
    ASErrorCode code = ErrNoError;
    RaiseIfError(RunCatching([&] {
        if (text == nullptr) throw HostError(ErrBadParm, "Bad parameter");
        code = ErrorRegistry::Instance().Register(text);
    }));
    return code;
}

ASPathName ASAPI PathFromPlatformPath(void* platformPath) {
    ASPathName path = nullptr;
    RaiseIfError(RunCatching([&] { path = Paths::Instance().FromPlatformPath(static_cast<const char*>(platformPath)); }));
    return path;
}

// The file system argument is ignored; the path goes back to the Paths instance that
// PathFromPlatformPath got it from.
void ASAPI FileSysReleasePath(ASFileSys, ASPathName path) {
    RaiseIfError(RunCatching([&] { Paths::Instance().Release(path); }));
}

}  // namespace

const HFTRec& AcroSupportTable() {
    // Must outlive the call that fills it, unlike procs, which ends with the lambda. The layout is
    // done on the first call, and later calls return the same record.
    static ASProcPtr entries[AcroSupportNUMSELECTORS];
    static const HFTRec table = [] {
        AcroSupportProcs procs = {};
        procs.getErrorString = &GetErrorString;
        procs.registerErrorString = &RegisterErrorString;
        procs.pathFromPlatformPath = &PathFromPlatformPath;
        procs.fileSysReleasePath = &FileSysReleasePath;
        return LayOutAcroSupportTable(&procs, entries);
    }();
    return table;
}

}  // namespace host

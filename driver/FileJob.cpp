// The per-file job: the job block goes to the plug-in in a temporary file
// named by one DDE execute command, and the plug-in's error text comes back in it.
#include <cstring>

#include "CDriverApp.h"
#include "FileMap.h"
#include "JobFileGuard.h"
#include "JobBlock.h"
#include "TimeOut.h"
#include "Win32Api.h"
#include "WinDDE.h"

namespace {

const DWORD kBlockSize = sizeof(JobBlock);

// Copies text with its NUL into a field of fieldSize bytes. The walk and the
// run keep paths and passwords inside their fields; a longer text is cut
// rather than written past the field.
void CopyField(char* field, size_t fieldSize, const char* text) {
    size_t length = std::strlen(text);
    if (length >= fieldSize) length = fieldSize - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace

bool CDriverApp::ProcessFile(const char* path) {
    Log("%s", path);
    if (listOnly) return true;

    // The host runs in a folder of its own: it is given the full path.
    char fullPath[MAX_PATH];
    const DWORD fullLength = GetFullPathNameA(path, sizeof fullPath, fullPath, nullptr);
    if (fullLength == 0) {
        ReportSystemError();
        return true;
    }
    if (fullLength >= sizeof fullPath) {
        Log("Error: path too long: %s", path);
        return true;
    }

    FileMap map;
    try {
        if (!map.CreateTemp(nullptr, "nv", kBlockSize, false, false)) {
            ReportSystemError();
            return false;
        }
        char tempPath[MAX_PATH];
        CopyField(tempPath, sizeof tempPath, map.name);
        GuardJobFile(tempPath);

        JobBlock* block = static_cast<JobBlock*>(map.view);
        std::memcpy(block->magic, "KVRN", 4);
        block->version = 1;
        block->blockSize = kBlockSize;
        CopyField(block->sourcePath, sizeof block->sourcePath, fullPath);
        CopyField(block->targetPath, sizeof block->targetPath, fullPath);
        CopyField(block->userPassword, sizeof block->userPassword, userPassword.Text());
        CopyField(block->ownerPassword, sizeof block->ownerPassword, ownerPassword.Text());
        block->permissions = permissions;
        block->linearize = linearize ? 1 : 0;
        block->createThumbnails = createThumbnails ? 1 : 0;
        block->deleteThumbnails = deleteThumbnails ? 1 : 0;
        block->errorText[0] = '\0';
        map.Close();

        char command[1024];
        wsprintfA(command, "[%s(\"%s\")]", "norvastel", tempPath);
        if (!conversation->Execute(command, ExecuteWait(timeOut), nullptr))
            Log("Error: cannot execute DDE Command: %s", conversation->LastErrorText());

        if (!map.Open(tempPath, kBlockSize, false, true)) {
            ReleaseJobFile();
            ReportSystemError();
            return false;
        }
        block = static_cast<JobBlock*>(map.view);
        // The plug-in writes at most 255 characters; read no further than the field.
        char errorText[sizeof block->errorText];
        std::memcpy(errorText, block->errorText, sizeof errorText);
        errorText[sizeof errorText - 1] = '\0';
        if (errorText[0] != '\0') Log("Error: %s", errorText);
        ReleaseJobFile();
        map.Close();
        return true;
    } catch (...) {
        ReleaseJobFile();
        map.Close();
        return false;
    }
}

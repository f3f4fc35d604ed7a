/*
 * Chooses the folder and has GetTempFileNameA create the file there; a failed step throws, and the
 * handler turns that into false.
 */
#include "MakeTempFileName.h"

#include "Win32Api.h"

bool MakeTempFileName(const char* folder, const char* prefix, char* result) {
    try {
        if (folder != nullptr && *folder != '\0') {
            // Passing 0 makes the system find an unused name and create the file.
            if (GetTempFileNameA(folder, prefix, 0, result) == 0) throw "";
            return true;
        }
        char tempFolder[MAX_PATH];
        const DWORD length = GetTempPathA(MAX_PATH, tempFolder);
        if (length == 0) throw "";
        // GetTempPathA then returns the size needed, so the error is set here.
        if (length >= MAX_PATH) {  // the folder's path does not fit
            SetLastError(ERROR_BUFFER_OVERFLOW);
            throw "";
        }
        if (GetTempFileNameA(tempFolder, prefix, 0, result) == 0) throw "";
        return true;
    } catch (const char*) {
        return false;
    }
}

// The full path of a file name: a relative name is joined to the current
// folder, so that another process (the host) finds the same file. The name is
// not rewritten ("..", links): the kernel resolves the joined path as it
// resolved the relative one.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ErrnoMapping.h"
#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
    if (lpFilePart != nullptr) *lpFilePart = nullptr;
    if (lpFileName == nullptr || lpFileName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string full;
    if (lpFileName[0] != '/') {
        std::string folder(MAX_PATH, '\0');
        while (getcwd(&folder[0], folder.size()) == nullptr) {
            if (errno != ERANGE) {
                platform::SetLastErrorFromErrno(errno);
                return 0;
            }
            folder.resize(folder.size() * 2);
        }
        folder.resize(std::strlen(folder.c_str()));
        full = folder;
        if (full.back() != '/') full += '/';
    }
    full += lpFileName;

    const DWORD length = static_cast<DWORD>(full.size());
    if (lpBuffer == nullptr || nBufferLength < length + 1) return length + 1;  // the size needed
    std::memcpy(lpBuffer, full.c_str(), length + 1);
    if (lpFilePart != nullptr) {
        char* slash = std::strrchr(lpBuffer, '/');
        *lpFilePart = slash[1] != '\0' ? slash + 1 : nullptr;
    }
    return length;
}

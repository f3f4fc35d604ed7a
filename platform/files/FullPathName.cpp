// The full path of a file name: a relative name is joined to the current
// folder, so that another process (the host) finds the same file, and the
// result is normalised as Windows does it: "." and ".." components and
// repeated separators are removed from the text alone, no link is resolved.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ErrnoMapping.h"
#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"

namespace {

// path is absolute. ".." at the root stays at the root; a trailing separator
// is kept ("docs/" stays a folder's name), a trailing "." or ".." leaves none.
std::string Normalised(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    if (result.empty() || path.back() == '/') result += "/";
    return result;
}

}  // namespace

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
    full = Normalised(full);

    const DWORD length = static_cast<DWORD>(full.size());
    if (lpBuffer == nullptr || nBufferLength < length + 1) return length + 1;  // the size needed
    std::memcpy(lpBuffer, full.c_str(), length + 1);
    if (lpFilePart != nullptr) {
        char* slash = std::strrchr(lpBuffer, '/');
        *lpFilePart = slash[1] != '\0' ? slash + 1 : nullptr;
    }
    return length;
}

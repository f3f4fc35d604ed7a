// FindFirstFileA / FindNextFileA / FindClose over opendir(3). The folder is
// read whole at the first call and its matching entries are handed out sorted
// by name, case-insensitively, so that walks come out the same on every
// file system. "." and ".." come first, as an NTFS folder lists them. A
// symbolic link is described by what it names, with the reparse-point
// attribute that Windows gives its links, so that a walk can tell it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ErrnoMapping.h"
#include "KernelObject.h"
#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"

namespace platform {

namespace {

class FindObject : public KernelObject {
public:
    FindObject() : KernelObject(Kind::Find) {}

    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

// 100-nanosecond steps since 1601-01-01, as Windows keeps file times.
FILETIME ToFileTime(const struct timespec& time) {
    const uint64_t kEpochDifference = 11644473600ULL;  // seconds from 1601 to 1970
    const uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * 10000000ULL +
                           static_cast<uint64_t>(time.tv_nsec) / 100;
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

WIN32_FIND_DATAA Describe(const std::string& folder, const char* name) {
    WIN32_FIND_DATAA data;
    std::memset(&data, 0, sizeof data);
    std::strncpy(data.cFileName, name, MAX_PATH - 1);

    const std::string path = folder + "/" + name;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
        return data;
    }
    // A symbolic link counts as what it points at; a dangling one as a file.
    const DWORD link = S_ISLNK(status.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
    if (link != 0 && stat(path.c_str(), &status) != 0) {
        data.dwFileAttributes = link;
        return data;
    }
    if (S_ISDIR(status.st_mode)) {
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | link;
    } else {
        data.dwFileAttributes = link != 0 ? link : FILE_ATTRIBUTE_NORMAL;
        const uint64_t size = static_cast<uint64_t>(status.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    data.ftCreationTime = ToFileTime(status.st_ctim);
    data.ftLastAccessTime = ToFileTime(status.st_atim);
    data.ftLastWriteTime = ToFileTime(status.st_mtim);
    return data;
}

int DotRank(const char* name) {
    if (std::strcmp(name, ".") == 0) return 0;
    if (std::strcmp(name, "..") == 0) return 1;
    return 2;
}

// NTFS order: by the upper-cased name; identical folds by their bytes.
bool NameBefore(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    const int rankA = DotRank(a.cFileName);
    const int rankB = DotRank(b.cFileName);
    if (rankA != rankB) return rankA < rankB;
    for (size_t i = 0;; ++i) {
        const auto ca = static_cast<unsigned char>(a.cFileName[i]);
        const auto cb = static_cast<unsigned char>(b.cFileName[i]);
        const int fa = (ca >= 'a' && ca <= 'z') ? ca - 'a' + 'A' : ca;
        const int fb = (cb >= 'a' && cb <= 'z') ? cb - 'a' + 'A' : cb;
        if (fa != fb) return fa < fb;
        if (ca == '\0') break;
    }
    return std::strcmp(a.cFileName, b.cFileName) < 0;
}

}  // namespace

}  // namespace platform

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    using namespace platform;
    if (lpFileName == nullptr || lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The last component is the pattern; what is before it, the folder.
    const std::string searched(lpFileName);
    const std::string::size_type slash = searched.rfind('/');
    std::string folder = ".";
    std::string pattern = searched;
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : searched.substr(0, slash);
        pattern = searched.substr(slash + 1);
    }

    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        const int error = errno;
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    if (pattern.empty()) {  // a folder path with nothing to look for in it
        closedir(directory);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto* search = new FindObject;
    const bool isRoot = folder == "/";
    while (struct dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        if (isRoot && DotRank(name) < 2) continue;  // a drive's root has no "." and ".."
        if (std::strlen(name) >= MAX_PATH) continue;
        if (WildcardMatch(pattern.c_str(), name)) search->entries.push_back(Describe(folder, name));
    }
    closedir(directory);

    if (search->entries.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(search->entries.begin(), search->entries.end(), NameBefore);
    *lpFindFileData = search->entries[0];
    search->next = 1;
    return RegisterHandle(search);
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    using namespace platform;
    auto* search = static_cast<FindObject*>(LookupHandle(hFindFile, KernelObject::Kind::Find));
    if (search == nullptr) return FALSE;
    if (search->next >= search->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *lpFindFileData = search->entries[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    using namespace platform;
    if (LookupHandle(hFindFile, KernelObject::Kind::Find) == nullptr) return FALSE;
    return CloseHandle(hFindFile);
}

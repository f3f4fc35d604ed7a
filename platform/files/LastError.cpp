// The per-thread last error and the errno to Win32 code table.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "ErrnoMapping.h"
#include "posix/Win32Errors.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// True when the folder part of path names an existing folder.
bool ParentFolderExists(const char* path) {
    // Trailing slashes are dropped first, so "/a/b/" is looked up as "/a/b" and yields the folder
    // "/a" instead of "/a/b" itself. A lone "/" is kept.
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string::size_type slash = folder.rfind('/');
    // A bare name such as "x" lies in the current folder.
    if (slash == std::string::npos) {
        folder = ".";
    } else {
        // For "/a/b" the last slash is at 2, which leaves "/a"; for "/x" it is at 0, and keeping
        // one character leaves "/" instead of an empty path.
        folder.erase(slash == 0 ? 1 : slash);
    }
    struct stat status {};
    // stat follows symbolic links, so a link to a folder counts. A failed stat for whatever
    // reason, such as a denied search permission, counts as no folder.
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

DWORD Win32ErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EAGAIN:
            return ERROR_SHARING_VIOLATION;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBUSY:
        case ETXTBSY:
            return ERROR_BUSY;
        case EIO:
            return ERROR_IO_DEVICE;
        case ELOOP:
            return ERROR_CANT_RESOLVE_FILENAME;
        case ENOSYS:
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

namespace platform {

void SetLastErrorFromErrno(int errnoValue, const char* path) {
    // ENOENT is the same whether the file or a folder above it is missing, while Win32 has a code
    // for each. With "/a/b" and no "/a" the result is ERROR_PATH_NOT_FOUND; with "/a" present it
    // is ERROR_FILE_NOT_FOUND. The check calls stat, which can change errno, so the code works
    // from the value passed in.
    if (errnoValue == ENOENT && path != nullptr && !ParentFolderExists(path)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return;
    }
    SetLastError(Win32ErrorFromErrno(errnoValue));
}

// Without a path the folder cannot be checked, so ENOENT becomes ERROR_FILE_NOT_FOUND here.
void SetLastErrorFromErrno(int errnoValue) { SetLastError(Win32ErrorFromErrno(errnoValue)); }

}  // namespace platform

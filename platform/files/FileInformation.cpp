// GetFileType, GetFileInformationByHandle and DeleteFileA over fstat(2) and
// unlink(2).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ErrnoMapping.h"
#include "FileObject.h"
#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"

namespace {

// Answers queries about an open file from its descriptor, and deletes a file by its path. Both
// queries first turn the handle into a file object and run fstat on its descriptor, so they
// describe the file that was opened even if its name has since gone. The POSIX status is then
// translated into Win32 types, attributes and split 64-bit values. Deletion uses no handle and
// works on the name alone.
bool StatusOf(HANDLE handle, struct stat* status) {
    auto* file = static_cast<platform::FileObject*>(platform::LookupHandle(handle, platform::KernelObject::Kind::File));
    if (file == nullptr) return false;
    if (fstat(file->fd(), status) != 0) {
        platform::SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

// The casts to DWORD keep the low 32 bits, which splits the count in two. For 1970-01-01 the count
// is 116444736000000000, stored as high 27111902 and low 3577643008.
FILETIME FileTimeOf(const timespec& time) {
    // 100-ns steps since 1601-01-01.
    const unsigned long long ticks =
        (static_cast<unsigned long long>(time.tv_sec) + 11644473600ULL) * 10000000ULL + time.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

DWORD GetFileType(HANDLE hFile) {
    struct stat status {};
    if (!StatusOf(hFile, &status)) return FILE_TYPE_UNKNOWN;
    // FILE_TYPE_UNKNOWN is also a valid answer, for a folder for example, so the last error is
    // cleared to let the caller tell it from a failed query.
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(status.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    if (lpFileInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status {};
    if (!StatusOf(hFile, &status)) return FALSE;
    BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
    // Everything starts at zero because the attributes below are added bit by bit.
    info = BY_HANDLE_FILE_INFORMATION{};
    if (S_ISDIR(status.st_mode)) info.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) info.dwFileAttributes |= FILE_ATTRIBUTE_DEVICE;
    // Read-only means that no write bit is set for owner, group or others: mode 0444 counts, 0644
    // does not.
    if ((status.st_mode & 0222) == 0) info.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is set last and only when no other
    // attribute applies.
    if (info.dwFileAttributes == 0) info.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    info.ftCreationTime = FileTimeOf(status.st_ctim);
    info.ftLastAccessTime = FileTimeOf(status.st_atim);
    info.ftLastWriteTime = FileTimeOf(status.st_mtim);
    info.dwVolumeSerialNumber = static_cast<DWORD>(status.st_dev);
    // A size of 5368709120 bytes (5 GiB) becomes high 1 and low 1073741824.
    const auto size = static_cast<unsigned long long>(status.st_size);
    info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info.nFileSizeLow = static_cast<DWORD>(size);
    info.nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    const auto index = static_cast<unsigned long long>(status.st_ino);
    info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info.nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName == nullptr || *lpFileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // lstat does not follow a link, so a symbolic link to a folder passes the check and unlink
    // removes the link itself. If lstat fails, unlink is still tried and its errno decides the
    // error reported.
    struct stat status {};
    // Windows deletes files only, never a folder.
    if (lstat(lpFileName, &status) == 0 && S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(lpFileName) != 0) {
        platform::SetLastErrorFromErrno(errno, lpFileName);
        return FALSE;
    }
    return TRUE;
}

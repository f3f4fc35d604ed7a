// CreateFileA over open(2), and the one sharing rule the system relies on:
// a delete-on-close open and an open without FILE_SHARE_DELETE exclude each
// other, across processes too.
//
// The rule is kept with open-file-description locks on one byte far past any
// real file end, so they never touch byte-range locks on the file's data. An
// open without delete sharing holds a shared lock; a delete-on-close open holds
// an exclusive one. Both are taken without waiting: a conflict is a sharing
// violation. The locks go with the open file description, so they conflict
// between two opens within one process as well, and they end when the last
// descriptor of the open (the file handle, a mapping over it) is closed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ErrnoMapping.h"
#include "FileObject.h"
#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"

namespace platform {

namespace {

const off_t kShareLockOffset = static_cast<off_t>(1) << 62;

enum class ShareLock { None, Shared, Exclusive };

int OpenFlagsFor(bool read, bool write) {
    if (read && write) return O_RDWR;
    return write ? O_WRONLY : O_RDONLY;
}

// Takes the sharing lock without waiting. Returns false with the last error
// set when another open holds a conflicting one.
bool TakeShareLock(int fd, ShareLock lock) {
    if (lock == ShareLock::None) return true;
    struct flock request {};
    request.l_type = lock == ShareLock::Exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;
    request.l_start = kShareLockOffset;
    request.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    // A file system without record locks (some network and FUSE mounts):
    // the file is usable, only the rule cannot be kept there.
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS) return true;
    SetLastErrorFromErrno(errno);
    return false;
}

}  // namespace

FileObject::FileObject(int fd, DWORD access, bool deleteOnClose, std::string path, dev_t device, ino_t inode)
    : KernelObject(Kind::File),
      fd_(fd),
      access_(access),
      deleteOnClose_(deleteOnClose),
      path_(std::move(path)),
      device_(device),
      inode_(inode) {}

FileObject::~FileObject() {
    if (deleteOnClose_) {
        // Delete the file this handle has open, not whatever the name may
        // have been moved to point at since.
        struct stat status {};
        if (stat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_) {
            unlink(path_.c_str());
        }
    }
    close(fd_);
}

}  // namespace platform

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    using platform::ShareLock;
    (void)lpSecurityAttributes;  // new files are always private to their owner (0600)
    (void)hTemplateFile;

    if (lpFileName == nullptr || *lpFileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool read = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool write = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    if (dwCreationDisposition == TRUNCATE_EXISTING && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool deleteOnClose = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;

    ShareLock lock = ShareLock::None;
    if (deleteOnClose) {
        lock = ShareLock::Exclusive;
    } else if ((dwShareMode & FILE_SHARE_DELETE) == 0) {
        lock = ShareLock::Shared;
    }
    // A shared lock needs a readable descriptor and an exclusive one a
    // writable descriptor; widen the descriptor (not the handle's rights) when
    // the caller asked for less.
    const bool lockNeedsMore =
        (lock == ShareLock::Shared && !read) || (lock == ShareLock::Exclusive && !write);
    int accessFlags = lockNeedsMore ? O_RDWR : platform::OpenFlagsFor(read, write);
    int baseFlags = O_CLOEXEC | O_NOCTTY;
    if (dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) baseFlags |= O_NOFOLLOW;
    const bool mayCreate = dwCreationDisposition == CREATE_NEW || dwCreationDisposition == CREATE_ALWAYS ||
                           dwCreationDisposition == OPEN_ALWAYS;

    int fd = -1;
    bool created = false;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        if (dwCreationDisposition == CREATE_NEW) {
            fd = open(lpFileName, accessFlags | baseFlags | O_CREAT | O_EXCL, 0600);
            created = fd >= 0;
        } else if (mayCreate) {
            // The file usually exists already (a temporary name was made
            // for it): open it, and create it only when it is missing.
            fd = open(lpFileName, accessFlags | baseFlags);
            if (fd < 0 && errno == ENOENT) {
                fd = open(lpFileName, accessFlags | baseFlags | O_CREAT | O_EXCL, 0600);
                created = fd >= 0;
                // Made by another process meanwhile, or a link that names
                // nothing: as Windows does, open or create whatever is there.
                if (fd < 0 && errno == EEXIST) fd = open(lpFileName, accessFlags | baseFlags | O_CREAT, 0600);
            }
        } else {
            fd = open(lpFileName, accessFlags | baseFlags);
        }
        if (fd < 0 && errno == EACCES && lockNeedsMore && lock == ShareLock::Shared) {
            // Write-only access to a file we may not read: open as asked,
            // without the lock.
            accessFlags = platform::OpenFlagsFor(read, write);
            lock = ShareLock::None;
            continue;
        }
        break;
    }
    if (fd < 0) {
        platform::SetLastErrorFromErrno(errno, lpFileName);
        return INVALID_HANDLE_VALUE;
    }

    struct stat status {};
    if (fstat(fd, &status) != 0) {
        platform::SetLastErrorFromErrno(errno, lpFileName);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(status.st_mode)) {  // Windows opens folders only with backup semantics
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The lock is checked before anything is truncated, as Windows checks
    // sharing before it touches the file.
    if (!platform::TakeShareLock(fd, lock)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    const bool truncate =
        !created && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
    if (truncate && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
        platform::SetLastErrorFromErrno(errno, lpFileName);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }

    auto* file = new platform::FileObject(fd, dwDesiredAccess, deleteOnClose, lpFileName, status.st_dev,
                                          status.st_ino);
    if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS) {
        SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    }
    return platform::RegisterHandle(file);
}

#include "DocumentFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "DocumentError.h"

namespace host {

const char* const DocumentFile::kChanged =
    "the file was changed by another program while it was being secured";
const char* const DocumentFile::kInUse = "the file is in use by another program";

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::string();
    return resolved;
}

void CheckRegular(const struct stat& status, const char* action, const std::string& path) {
    if (S_ISDIR(status.st_mode)) throw DocumentError::About(action, path, "is a folder");
    if (!S_ISREG(status.st_mode)) throw DocumentError::About(action, path, "is not a regular file");
}

}  // namespace

std::unique_ptr<DocumentFile> DocumentFile::Open(const std::string& path, const char* action) {
    std::unique_ptr<DocumentFile> file(new DocumentFile);
    file->shownPath_ = path;
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0)
        throw DocumentError::About(action, path, DocumentError::ReasonFromErrno(errno));
    // The one place where a link is followed: from here on only the folder
    // and the name count.
    const std::string resolved = RealPath(path);
    if (resolved.empty()) {
        throw DocumentError::About(action, path,
                                   errno == ENOENT && S_ISLNK(link.st_mode)
                                       ? "the symbolic link points to no file"
                                       : DocumentError::ReasonFromErrno(errno));
    }
    file->name_ = BaseOf(resolved);
    file->OpenFolder(FolderOf(resolved), action);
    file->OpenFile(action);
    file->Lock(action);
    return file;
}

std::unique_ptr<DocumentFile> DocumentFile::ForSave(const std::string& path) {
    const char* action = "cannot save";
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0) return Open(path, action);
    if (errno != ENOENT) throw DocumentError::About(action, path, DocumentError::ReasonFromErrno(errno));
    std::unique_ptr<DocumentFile> file(new DocumentFile);
    file->shownPath_ = path;
    const std::string folder = RealPath(FolderOf(path));
    if (folder.empty()) throw DocumentError::About(action, path, DocumentError::ReasonFromErrno(errno));
    file->name_ = BaseOf(path);
    file->OpenFolder(folder, action);
    return file;
}

DocumentFile::~DocumentFile() {
    // Closing the descriptors releases the locks.
    if (fd_ >= 0) ::close(fd_);
    if (folder_ >= 0) ::close(folder_);
}

void DocumentFile::OpenFolder(const std::string& folder, const char* action) {
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the user may enter but not list still reaches its files.
    if (folder_ < 0 && errno == EACCES) folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
}

void DocumentFile::OpenFile(const char* action) {
    // The status first, so that nothing but a regular file is ever opened (a
    // device may act on an open); O_NONBLOCK and the second check keep a
    // file swapped for a FIFO meanwhile from blocking the host.
    struct stat before;
    if (::fstatat(folder_, name_.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
    }
    if (S_ISLNK(before.st_mode)) throw DocumentError::About(action, shownPath_, kChanged);
    CheckRegular(before, action, shownPath_);

    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd_ = ::openat(folder_, name_.c_str(), O_RDWR | flags);
    writable_ = fd_ >= 0;
    if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        fd_ = ::openat(folder_, name_.c_str(), O_RDONLY | flags);
    }
    if (fd_ < 0) {
        throw DocumentError::About(action, shownPath_,
                                   errno == ELOOP ? kChanged : DocumentError::ReasonFromErrno(errno));
    }
    struct stat status;
    if (::fstat(fd_, &status) != 0)
        throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
    CheckRegular(status, action, shownPath_);
    identity_ = FileIdentity::Of(status);
    if (!identity_.SameFile(FileIdentity::Of(before)))
        throw DocumentError::About(action, shownPath_, kChanged);
}

// Another program's lock of any kind refuses the file; then the host's own
// locks make cooperating programs wait until the document is closed.
void DocumentFile::Lock(const char* action) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // the whole file
    // An open file description lock conflicts with every other process's
    // record lock and with other descriptions' locks.
    if (::fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        throw DocumentError::About(action, shownPath_, kInUse);
    }
    struct flock own {};
    own.l_type = writable_ ? F_WRLCK : F_RDLCK;
    own.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &own) != 0) {
        if (errno == EAGAIN || errno == EACCES) throw DocumentError::About(action, shownPath_, kInUse);
        // A file system without record locks: the other checks still hold.
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        throw DocumentError::About(action, shownPath_, kInUse);
    }
    // The file may have changed between the open and the lock.
    struct stat status;
    if (::fstat(fd_, &status) != 0)
        throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
    identity_ = FileIdentity::Of(status);
}

std::string DocumentFile::ReadStart(size_t size) const {
    std::string bytes(size, '\0');
    size_t used = 0;
    while (used < size) {
        const ssize_t got = ::pread(fd_, &bytes[used], size - used, static_cast<off_t>(used));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw DocumentError::About("cannot open", shownPath_, DocumentError::ReasonFromErrno(errno));
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

int DocumentFile::DuplicateDescriptor(const char* action) const {
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
    return copy;
}

void DocumentFile::CheckUnchanged(const char* action) const {
    struct stat now;
    if (::fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!Exists() && errno == ENOENT) return;
        throw DocumentError::About(action, shownPath_,
                                   errno == ENOENT ? kChanged : DocumentError::ReasonFromErrno(errno));
    }
    if (!Exists() || !S_ISREG(now.st_mode) || !identity_.Unchanged(FileIdentity::Of(now))) {
        throw DocumentError::About(action, shownPath_, kChanged);
    }
}

}  // namespace host

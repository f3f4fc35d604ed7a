#include "DocumentFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "DocumentError.h"
#include "OpenWithoutLinks.h"
#include "WriteLease.h"

namespace host {

const char* const DocumentFile::kChanged =
    "the file was changed by another program while it was being secured";
const char* const DocumentFile::kInUse = "the file is in use by another program";
const char* const DocumentFile::kBecameLink = "was replaced by a symbolic link";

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

void CheckRegular(const struct stat& status, const char* action, const std::string& path) {
    if (S_ISDIR(status.st_mode)) throw DocumentError::About(action, path, "is a folder");
    if (!S_ISREG(status.st_mode)) throw DocumentError::About(action, path, "is not a regular file");
}

}  // namespace

std::unique_ptr<DocumentFile> DocumentFile::Open(const std::string& path, const char* action,
                                                 SystemCalls& calls) {
    std::unique_ptr<DocumentFile> file(new DocumentFile);
    file->shownPath_ = path;
    file->name_ = BaseOf(path);
    file->OpenFolder(FolderOf(path), action);
    file->OpenFile(action, calls);
    return file;
}

std::unique_ptr<DocumentFile> DocumentFile::ForSave(const std::string& path, SystemCalls& calls) {
    const char* action = "cannot save";
    std::unique_ptr<DocumentFile> file(new DocumentFile);
    file->shownPath_ = path;
    file->name_ = BaseOf(path);
    file->OpenFolder(FolderOf(path), action);
    struct stat status;
    if (::fstatat(file->folder_, file->name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        file->OpenFile(action, calls);
    } else if (errno != ENOENT) {
        throw DocumentError::About(action, path, DocumentError::ReasonFromErrno(errno));
    }
    return file;
}

DocumentFile::~DocumentFile() {
    // Closing the descriptors releases the locks.
    if (fd_ >= 0) ::close(fd_);
    if (folder_ >= 0) ::close(folder_);
}

// The path names no link (the driver's walk resolved them all): one found on
// the way now was put there since, and is never followed.
void DocumentFile::OpenFolder(const std::string& folder, const char* action) {
    folder_ = OpenWithoutLinks(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the user may enter but not list still reaches its files.
    if (folder_ < 0 && errno == EACCES) folder_ = OpenWithoutLinks(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 && errno == ELOOP) {
        const std::string link = FirstLinkIn(folder);
        throw DocumentError::About(action, shownPath_,
                                   "the folder " + (link.empty() ? folder : link) + " " + kBecameLink);
    }
    if (folder_ < 0) throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
}

void DocumentFile::RefuseLink(const char* action) const {
    // Only looked at, never opened: a link that names nothing says so.
    struct stat followed;
    if (::fstatat(folder_, name_.c_str(), &followed, 0) != 0 && errno == ENOENT)
        throw DocumentError::About(action, shownPath_, "the symbolic link points to no file");
    throw DocumentError::About(action, shownPath_, std::string("the file ") + kBecameLink);
}

void DocumentFile::OpenFile(const char* action, SystemCalls& calls) {
    // The status first, so that nothing but a regular file is ever opened (a
    // device may act on an open); O_NONBLOCK and the check of the open file
    // keep a file swapped for a FIFO meanwhile from blocking the host.
    struct stat before;
    if (::fstatat(folder_, name_.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
    }
    if (S_ISLNK(before.st_mode)) RefuseLink(action);
    CheckRegular(before, action, shownPath_);

    // Open for reading only, whatever the save will do: a write lease is
    // granted on no other descriptor. Whether the user may write the file
    // is asked of the kernel instead.
    fd_ = ::openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 && errno == ELOOP) RefuseLink(action);
    if (fd_ < 0) throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
    Lock(action, calls);
    // The open file as it is under the locks, which no writer that
    // cooperates can change now: the one status that the save compares
    // with. Until it is known to be the regular file looked at, nothing but
    // the locks has touched it.
    struct stat status;
    if (::fstat(fd_, &status) != 0)
        throw DocumentError::About(action, shownPath_, DocumentError::ReasonFromErrno(errno));
    CheckRegular(status, action, shownPath_);
    identity_ = FileIdentity::Of(status);
    if (!identity_.SameFile(FileIdentity::Of(before)))
        throw DocumentError::About(action, shownPath_, kChanged);
    writable_ = ::faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// Another program's lock of any kind refuses the file; then the host's own
// locks make cooperating programs wait until the document is closed. Where a
// write lease is granted, it is held too: a file that another program has
// open is refused, and one that another program opens later gives up its
// save (CheckNotOpenedElsewhere) instead of replacing the file under that
// program's write.
void DocumentFile::Lock(const char* action, SystemCalls& calls) {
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
    // A read lock, as the descriptor allows: it keeps every writer's lock waiting.
    struct flock own {};
    own.l_type = F_RDLCK;
    own.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &own) != 0) {
        if (errno == EAGAIN || errno == EACCES) throw DocumentError::About(action, shownPath_, kInUse);
        // A file system without record locks: the other checks still hold.
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        throw DocumentError::About(action, shownPath_, kInUse);
    }
    switch (writelease::Take(fd_, calls)) {
        case writelease::Taken::kHeld:
            leased_ = true;
            break;
        case writelease::Taken::kOpenElsewhere:
            throw DocumentError::About(action, shownPath_, kInUse);
        case writelease::Taken::kNotGranted:
            break;  // the locks alone
    }
}

void DocumentFile::CheckNotOpenedElsewhere(const char* action) const {
    if (!leased_ || !writelease::Broken(fd_)) return;
    // The other program waits for the lease: it goes on now, with the file
    // as it was.
    writelease::Release(fd_);
    leased_ = false;
    throw DocumentError::About(action, shownPath_, kInUse);
}

bool DocumentFile::IsNamedBy(const std::string& path) const {
    const int folder = OpenWithoutLinks(FolderOf(path), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    struct stat named;
    const bool same = ::fstatat(folder, BaseOf(path).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(named.st_mode) && identity_.SameFile(FileIdentity::Of(named));
    ::close(folder);
    return same;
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

void DocumentFile::CheckUnchanged(const char* action, struct stat* now) const {
    struct stat named;
    if (::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!Exists() && errno == ENOENT) return;
        throw DocumentError::About(action, shownPath_,
                                   errno == ENOENT ? kChanged : DocumentError::ReasonFromErrno(errno));
    }
    if (!Exists() || !S_ISREG(named.st_mode) || !identity_.Unchanged(FileIdentity::Of(named))) {
        throw DocumentError::About(action, shownPath_, kChanged);
    }
    if (now != nullptr) *now = named;
}

}  // namespace host

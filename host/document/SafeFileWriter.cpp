#include "SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "DocumentError.h"

namespace host {

namespace {

constexpr size_t kBufferSize = 128 * 1024;
constexpr const char* kAction = "cannot save";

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

mode_t ModeForNewFile() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

SafeFileWriter::SafeFileWriter(const std::string& target, SystemCalls& calls)
    : calls_(calls), shownPath_(target) {
    ResolveTarget();
    RefuseReadOnly();
    OpenTemporary();
    buffer_.resize(kBufferSize);
}

SafeFileWriter::~SafeFileWriter() {
    if (!committed_) Discard();
}

void SafeFileWriter::ResolveTarget() {
    struct stat link;
    if (::lstat(shownPath_.c_str(), &link) != 0) {
        if (errno != ENOENT) throw DocumentError::About(kAction, shownPath_, DocumentError::ReasonFromErrno(errno));
        // A new file: its folder must exist.
        folder_ = RealPath(FolderOf(shownPath_));
        if (folder_.empty()) throw DocumentError::About(kAction, shownPath_, DocumentError::ReasonFromErrno(errno));
        baseName_ = BaseOf(shownPath_);
        finalPath_ = folder_ + "/" + baseName_;
        mode_ = ModeForNewFile();
        return;
    }
    finalPath_ = RealPath(shownPath_);
    if (finalPath_.empty()) {
        throw DocumentError::About(kAction, shownPath_,
                                   errno == ENOENT ? "the symbolic link points to no file"
                                                   : DocumentError::ReasonFromErrno(errno));
    }
    struct stat file;
    if (::stat(finalPath_.c_str(), &file) != 0) {
        throw DocumentError::About(kAction, shownPath_, DocumentError::ReasonFromErrno(errno));
    }
    if (S_ISDIR(file.st_mode)) throw DocumentError::About(kAction, shownPath_, "is a folder");
    if (!S_ISREG(file.st_mode)) throw DocumentError::About(kAction, shownPath_, "is not a regular file");
    folder_ = FolderOf(finalPath_);
    baseName_ = BaseOf(finalPath_);
    mode_ = file.st_mode & 07777;
    replacing_ = true;
    keepOwner_ = file.st_uid != ::geteuid() || file.st_gid != ::getegid();
    owner_ = file.st_uid;
    group_ = file.st_gid;
}

// A file or folder counts as read-only when it has no write bit at all (which
// holds for root too, who is otherwise allowed to write anything) or when the
// caller may not write it. A rename over the file would succeed regardless,
// so this is the one place that keeps a file its owner protected as it is.
void SafeFileWriter::RefuseReadOnly() const {
    const auto refuse = [this](const std::string& path, const char* readOnly) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) {
            throw DocumentError::About(kAction, shownPath_, DocumentError::ReasonFromErrno(errno));
        }
        int error = EACCES;
        if ((info.st_mode & 0222) != 0) {
            if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return;
            error = errno;
        }
        throw DocumentError::About(kAction, shownPath_,
                                   error == EACCES || error == EPERM ? readOnly
                                                                     : DocumentError::ReasonFromErrno(error));
    };
    if (replacing_) refuse(finalPath_, "the file is read-only");
    refuse(folder_, "the folder is read-only");
}

std::string SafeFileWriter::TemporaryName() const {
    static std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    return folder_ + "/." + baseName_ + "." + suffix + ".tmp";
}

void SafeFileWriter::OpenTemporary() {
    fd_ = calls_.OpenUnnamed(folder_);
    if (fd_ >= 0) {
        unnamed_ = true;
        return;
    }
    // File systems without unnamed files: a named one, removed on failure.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw DocumentError::About(kAction, shownPath_, DocumentError::ReasonFromErrno(errno));
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = TemporaryName();
        fd_ = calls_.OpenExclusive(name);
        if (fd_ >= 0) {
            tempPath_ = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    throw DocumentError::About(kAction, shownPath_, DocumentError::ReasonFromErrno(errno));
}

void SafeFileWriter::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (used_ + size > buffer_.size()) {
        FlushBuffer();
        if (size >= buffer_.size()) {
            WriteAll(bytes, size);
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, bytes, size);
    used_ += size;
}

void SafeFileWriter::FlushBuffer() {
    WriteAll(buffer_.data(), used_);
    used_ = 0;
}

void SafeFileWriter::WriteAll(const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = calls_.Write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (written == 0) Fail(EIO);
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void SafeFileWriter::Commit() {
    FlushBuffer();
    if (keepOwner_ && ::fchown(fd_, owner_, group_) != 0 && errno != EPERM) Fail(errno);
    if (::fchmod(fd_, mode_) != 0) Fail(errno);
    if (calls_.Sync(fd_) != 0) Fail(errno);
    if (unnamed_) LinkUnderTemporaryName();
    if (calls_.Rename(tempPath_, finalPath_) != 0) Fail(errno);
    tempPath_.clear();
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    // The new file is in place; the folder's flush makes the rename durable.
    SyncFolder();
}

void SafeFileWriter::LinkUnderTemporaryName() {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = TemporaryName();
        if (calls_.Link(fd_, name) == 0) {
            tempPath_ = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    Fail(errno);
}

void SafeFileWriter::SyncFolder() {
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        throw DocumentError::About(kAction, shownPath_, DocumentError::ReasonFromErrno(errno));
    }
    const int result = calls_.Sync(folder);
    const int error = errno;
    ::close(folder);
    if (result != 0) {
        throw DocumentError::About(kAction, shownPath_,
                                   "the folder was not flushed to disk (" + DocumentError::ReasonFromErrno(error) + ")");
    }
}

void SafeFileWriter::Fail(int error) {
    Discard();
    throw DocumentError::About(kAction, shownPath_, DocumentError::ReasonFromErrno(error));
}

void SafeFileWriter::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace host

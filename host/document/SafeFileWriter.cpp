#include "SafeFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "DocumentError.h"
#include "FileMetadata.h"
#include "LeftoverTemporaries.h"
#include "SaveTemporaryName.h"

namespace host {

namespace {

constexpr size_t kBufferSize = 128 * 1024;
constexpr const char* kAction = "cannot save";
constexpr const char* kOtherNames =
    "the file has other names (hard links); securing one would leave the others readable";

mode_t ModeForNewFile() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string TemporaryName() {
    static std::random_device random;
    return savetemp::MakeName(static_cast<unsigned>(random()));
}

}  // namespace

SafeFileWriter::SafeFileWriter(const DocumentFile& target, SystemCalls& calls)
    : target_(target), calls_(calls) {
    struct stat folder;
    RefuseTarget(folder);
    RemoveLeftoverTemporaries(target_.Folder(), folder);
    OpenTemporary();
    buffer_.resize(kBufferSize);
}

SafeFileWriter::~SafeFileWriter() {
    if (!committed_) Discard();
}

// A file or folder counts as read-only when it has no write bit at all (which
// holds for root too, who is otherwise allowed to write anything) or when the
// caller may not write it. A rename over the file would succeed regardless,
// so this is the one place that keeps a file its owner protected as it is.
// folder gets the folder's status.
void SafeFileWriter::RefuseTarget(struct stat& folder) const {
    const std::string& shown = target_.ShownPath();
    if (target_.Exists()) {
        // The status the check reads is the file's now: its links and mode
        // are those a change since the open would have shown.
        struct stat file;
        target_.CheckUnchanged(kAction, &file);
        target_.CheckNotOpenedElsewhere(kAction);
        if (file.st_nlink > 1) throw DocumentError::About(kAction, shown, kOtherNames);
        if ((file.st_mode & 0222) == 0 || !target_.Writable()) {
            throw DocumentError::About(kAction, shown, "the file is read-only");
        }
    }
    if (::fstat(target_.Folder(), &folder) != 0) {
        throw DocumentError::About(kAction, shown, DocumentError::ReasonFromErrno(errno));
    }
    int error = EACCES;
    if ((folder.st_mode & 0222) != 0) {
        if (::faccessat(target_.Folder(), ".", W_OK, AT_EACCESS) == 0) return;
        error = errno;
    }
    throw DocumentError::About(kAction, shown,
                               error == EACCES || error == EPERM ? "the folder is read-only"
                                                                 : DocumentError::ReasonFromErrno(error));
}

void SafeFileWriter::OpenTemporary() {
    fd_ = calls_.OpenUnnamed(target_.Folder());
    if (fd_ >= 0) {
        unnamed_ = true;
    } else {
        // File systems without unnamed files: a named one, removed on failure.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw DocumentError::About(kAction, target_.ShownPath(), DocumentError::ReasonFromErrno(errno));
        }
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            const std::string name = TemporaryName();
            fd_ = calls_.OpenExclusive(target_.Folder(), name);
            if (fd_ >= 0)
                tempName_ = name;
            else if (errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            throw DocumentError::About(kAction, target_.ShownPath(), DocumentError::ReasonFromErrno(errno));
    }
    // The mark tells a later clean-up that a save made the file, the lock
    // that a live process holds it.
    MarkTemporary(fd_);
    ::flock(fd_, LOCK_EX | LOCK_NB);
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
    // Another program that opened the target meanwhile waits for the lease:
    // it is let go as soon as the save sees it, not at the save's end.
    try {
        target_.CheckNotOpenedElsewhere(kAction);
    } catch (const DocumentError&) {
        Discard();
        throw;
    }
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
        written_ += written;
    }
    StartWriteback();
}

// A large file is sent to the disk while the rest is still being written, so
// that the flush at the commit waits for its tail only. A hint: the flush
// still makes it durable, and a file system that ignores it changes nothing.
void SafeFileWriter::StartWriteback() {
    const off_t kChunk = 8 << 20;
    if (written_ - writebackFrom_ < kChunk) return;
    ::sync_file_range(fd_, writebackFrom_, written_ - writebackFrom_, SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
}

void SafeFileWriter::Commit() {
    FlushBuffer();
    if (target_.Exists()) {
        try {
            KeepMetadata(target_.Descriptor(), fd_, target_.ShownPath());
        } catch (const DocumentError&) {
            Discard();
            throw;
        }
    } else if (::fchmod(fd_, ModeForNewFile()) != 0) {
        Fail(errno);
    }
    if (calls_.Sync(fd_) != 0) Fail(errno);
    if (unnamed_) LinkUnderTemporaryName();
    // The last look before the rename: the name must still be the file that
    // was read, as it was (or, for a new file, still free).
    try {
        target_.CheckUnchanged(kAction);
        target_.CheckNotOpenedElsewhere(kAction);
    } catch (const DocumentError&) {
        Discard();
        throw;
    }
    UnmarkTemporary(fd_);
    if (calls_.Rename(target_.Folder(), tempName_, target_.Name()) != 0) Fail(errno);
    tempName_.clear();
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    // The new file is in place; the folder's flush makes the rename durable.
    SyncFolder();
}

void SafeFileWriter::LinkUnderTemporaryName() {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = TemporaryName();
        if (calls_.Link(fd_, target_.Folder(), name) == 0) {
            tempName_ = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    Fail(errno);
}

void SafeFileWriter::SyncFolder() {
    // EBADF: a folder held only by its path (one the user may not list),
    // which cannot be flushed; the rename is done all the same.
    if (calls_.Sync(target_.Folder()) != 0 && errno != EBADF) {
        throw DocumentError::About(
            kAction, target_.ShownPath(),
            "the folder was not flushed to disk (" + DocumentError::ReasonFromErrno(errno) + ")");
    }
}

void SafeFileWriter::Fail(int error) {
    Discard();
    throw DocumentError::About(kAction, target_.ShownPath(), DocumentError::ReasonFromErrno(error));
}

void SafeFileWriter::Discard() {
    if (!tempName_.empty()) {
        ::unlinkat(target_.Folder(), tempName_.c_str(), 0);
        tempName_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace host

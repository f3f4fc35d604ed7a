// File mappings and their views over mmap(2). A mapping larger than its file
// first extends the file with zero bytes; the space is allocated at that point,
// so a full disk is reported here rather than as a fault on the first write
// into the view.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "ErrnoMapping.h"
#include "FileObject.h"
#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"

namespace platform {

namespace {

class MappingObject : public KernelObject {
public:
    MappingObject(int fd, uint64_t size, bool writable)
        : KernelObject(Kind::Mapping), fd_(fd), size_(size), writable_(writable) {}
    ~MappingObject() override { close(fd_); }

    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    bool writable() const { return writable_; }

private:
    int fd_;  // its own descriptor of the file's open, which keeps the file open as Windows does
    uint64_t size_;
    bool writable_;
};

// Views by start address, for UnmapViewOfFile, which gets only the address.
std::mutex& ViewLock() {
    static std::mutex lock;
    return lock;
}

std::map<const void*, size_t>& Views() {
    static std::map<const void*, size_t> views;
    return views;
}

constexpr off_t kSmallExtension = 64 * 1024;

bool HasRead(DWORD access) { return (access & (GENERIC_READ | GENERIC_ALL)) != 0; }
bool HasWrite(DWORD access) { return (access & (GENERIC_WRITE | GENERIC_ALL)) != 0; }

// Writes size bytes of zeros at offset; 0 or the errno.
int WriteZeros(int fd, off_t offset, off_t size) {
    static const char zeros[kSmallExtension] = {};
    while (size > 0) {
        const ssize_t written = pwrite(fd, zeros, static_cast<size_t>(size), offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return ENOSPC;
        offset += written;
        size -= written;
    }
    return 0;
}

// Extends the file to size bytes of zeros; on failure the file keeps its length.
// A small extension (a job block) is written: that reserves the space as
// posix_fallocate does, without making the file system allocate blocks now and
// free them again when a short-lived file is deleted.
bool ExtendFile(int fd, off_t oldSize, off_t size) {
    int result = size - oldSize <= kSmallExtension ? WriteZeros(fd, oldSize, size - oldSize)
                                                   : posix_fallocate(fd, oldSize, size - oldSize);
    if (result == EOPNOTSUPP || result == EINVAL) {
        result = ftruncate(fd, size) == 0 ? 0 : errno;
    }
    if (result != 0) {
        if (ftruncate(fd, oldSize) != 0) {
            // Nothing more can be done; the error reported is the first one.
        }
        SetLastErrorFromErrno(result);
        return false;
    }
    return true;
}

}  // namespace

}  // namespace platform

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName) {
    using namespace platform;
    (void)lpAttributes;
    if (lpName != nullptr) {  // the system's mappings have no names
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* file = static_cast<FileObject*>(LookupHandle(hFile, KernelObject::Kind::File));
    if (file == nullptr) return nullptr;
    if (flProtect != PAGE_READONLY && flProtect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = flProtect == PAGE_READWRITE;
    if (!HasRead(file->access()) || (writable && !HasWrite(file->access()))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }

    struct stat status {};
    if (fstat(file->fd(), &status) != 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    uint64_t size = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    if (size == 0) {
        if (fileSize == 0) {  // nothing to map
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        size = fileSize;
    }
    if (size > fileSize) {
        if (!writable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (size > static_cast<uint64_t>(INT64_MAX)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (!ExtendFile(file->fd(), status.st_size, static_cast<off_t>(size))) return nullptr;
    }

    int fd = fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    return RegisterHandle(new MappingObject(fd, size, writable));
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, size_t dwNumberOfBytesToMap) {
    using namespace platform;
    auto* mapping =
        static_cast<MappingObject*>(LookupHandle(hFileMappingObject, KernelObject::Kind::Mapping));
    if (mapping == nullptr) return nullptr;

    const bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !mapping->writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (offset % pageSize != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= mapping->size()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t length = dwNumberOfBytesToMap == 0 ? mapping->size() - offset : dwNumberOfBytesToMap;
    if (length > mapping->size() - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }

    const int protection = write ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = mmap(nullptr, static_cast<size_t>(length), protection, MAP_SHARED, mapping->fd(),
                      static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(ViewLock());
    Views()[view] = static_cast<size_t>(length);
    return view;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    using namespace platform;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> guard(ViewLock());
        auto found = Views().find(lpBaseAddress);
        if (found == Views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        length = found->second;
        Views().erase(found);
    }
    munmap(const_cast<void*>(lpBaseAddress), length);
    return TRUE;
}

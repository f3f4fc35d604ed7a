// Loaded into the driver with LD_PRELOAD by the job tests, to stand in for a
// full disk, which a test cannot arrange without mounting one:
//   NV_TEST_FULL_DIR=folder  every write to a file in folder fails with
//                            ENOSPC; the files are still created, as on a
//                            file system that has inodes but no blocks left.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool InFullFolder(int fd) {
    const char* folder = std::getenv("NV_TEST_FULL_DIR");
    if (folder == nullptr || *folder == '\0') return false;
    char target[4096];
    const ssize_t size = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (size <= 0) return false;
    target[size] = '\0';
    const size_t length = std::strlen(folder);
    return std::strncmp(target, folder, length) == 0 && target[length] == '/';
}

template <typename Call>
Call Next(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    if (InFullFolder(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    if (InFullFolder(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    if (InFullFolder(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, data, size, offset);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
    if (InFullFolder(fd)) return ENOSPC;
    return Next<int (*)(int, off_t, off_t)>("posix_fallocate")(fd, offset, length);
}

}  // extern "C"

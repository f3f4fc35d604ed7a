#include "SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace host {

int SystemCalls::OpenUnnamed(const std::string& folder) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

int SystemCalls::OpenExclusive(const std::string& path) {
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
}

ssize_t SystemCalls::Write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}

int SystemCalls::Sync(int fd) {
    return ::fsync(fd);
}

int SystemCalls::Link(int fd, const std::string& path) {
    // The /proc name of the descriptor works without special privileges;
    // AT_EMPTY_PATH is the way when /proc is not mounted.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
}

int SystemCalls::Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str());
}

SystemCalls& SystemCalls::Real() {
    static SystemCalls calls;
    return calls;
}

}  // namespace host

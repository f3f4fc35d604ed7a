/*
 * Passes each step to a single system call and returns its result with errno untouched; only Link
 * has a second way to try.
 */
#include "SystemCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace host {

int SystemCalls::TakeLease(int fd) { return ::fcntl(fd, F_SETLEASE, F_WRLCK); }

int SystemCalls::OpenUnnamed(int folder) {
    // Without O_EXCL beside O_TMPFILE, the kernel allows the file to be given a name later, which
    // Link needs.
    return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

int SystemCalls::OpenExclusive(int folder, const std::string& name) {
    return ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
}

ssize_t SystemCalls::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int SystemCalls::Sync(int fd) { return ::fsync(fd); }

int SystemCalls::Link(int fd, int folder, const std::string& name) {
    // The /proc name of the descriptor works without special privileges;
    // AT_EMPTY_PATH is the way when /proc is not mounted.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is itself a symbolic link, so AT_SYMLINK_FOLLOW is needed to reach the open
    // file behind it.
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Only ENOENT leads to the second way. Another error, such as EEXIST for a name already taken,
    // goes back as it is.
    if (errno != ENOENT) return -1;
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH);
}

int SystemCalls::Rename(int folder, const std::string& from, const std::string& to) {
    return ::renameat(folder, from.c_str(), folder, to.c_str());
}

SystemCalls& SystemCalls::Real() {
    static SystemCalls calls;
    return calls;
}

}  // namespace host

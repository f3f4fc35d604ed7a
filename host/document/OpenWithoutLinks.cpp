/*
 * Opens a path while refusing symbolic links, by one kernel call or by walking its components. The
 * walk holds one folder descriptor at a time and opens the next name relative to it, so a folder
 * renamed or replaced behind it does not redirect the steps that follow. FirstLinkIn looks the
 * path up afresh by name, so its answer may differ from what an earlier open met.
 */
#include "OpenWithoutLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace host {

namespace {

// "/a//./b/" gives "a" and "b"; ".." is kept as a component.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(from, slash - from);
        if (!part.empty() && part != ".") parts.push_back(part);
        from = slash + 1;
    }
    return parts;
}

// O_NOFOLLOW with O_PATH opens a link itself rather than failing, and with
// O_DIRECTORY too it fails with ENOTDIR: either way a link is ELOOP here.
int OpenComponent(int at, const std::string& name, int flags) {
    const int fd = ::openat(at, name.c_str(), flags | O_NOFOLLOW);
    struct stat status;
    // Without O_PATH the open itself already fails with ELOOP on a link.
    if (fd >= 0 && (flags & O_PATH) != 0 && ::fstat(fd, &status) == 0 && S_ISLNK(status.st_mode)) {
        ::close(fd);
        errno = ELOOP;
        return -1;
    }
    // A plain file in a folder's place gives ENOTDIR too, and keeps that error.
    if (fd < 0 && errno == ENOTDIR && ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
        errno = ELOOP;
    }
    return fd;
}

}  // namespace

int OpenWithoutLinksByComponents(const std::string& path, int flags) {
    const bool absolute = !path.empty() && path[0] == '/';
    const std::vector<std::string> parts = Components(path);
    // Paths such as "/" or "./" leave no component to walk.
    if (parts.empty()) return ::open(absolute ? "/" : ".", flags);
    int at = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return -1;
    // Stops before the last component, which alone is opened with the caller's flags.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = OpenComponent(at, parts[i], O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Kept because close may overwrite errno.
        const int error = errno;
        ::close(at);
        if (next < 0) {
            errno = error;
            return -1;
        }
        at = next;
    }
    const int fd = OpenComponent(at, parts.back(), flags);
    const int error = errno;
    ::close(at);
    errno = error;
    return fd;
}

int OpenWithoutLinks(const std::string& path, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    // Zeroed because openat2 rejects a nonzero mode when no file is created.
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    // Other errors, ELOOP among them, are final and do not lead to the walk.
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    // An older kernel, or a sandbox that forbids the call: the slow way.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
#endif
    return OpenWithoutLinksByComponents(path, flags);
}

std::string FirstLinkIn(const std::string& path) {
    // "a/b" is tried as "./a", then "./a/b"; the "./" is cut from the result. An absolute path
    // starts empty and gives "/a".
    std::string prefix = !path.empty() && path[0] == '/' ? "" : ".";
    for (const std::string& part : Components(path)) {
        prefix += "/" + part;
        struct stat status;
        // Nothing beyond a component that cannot be looked up can be examined.
        if (::lstat(prefix.c_str(), &status) != 0) return std::string();
        if (S_ISLNK(status.st_mode)) return prefix[0] == '.' ? prefix.substr(2) : prefix;
    }
    return std::string();
}

}  // namespace host

#include "ClassEndpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "../loop/RuntimeDir.h"
#include "Guid.h"

namespace platform {

namespace {

// The one byte of a server lock file that the lock covers.
struct flock LockedByte(short type) {
    struct flock byte {};
    byte.l_type = type;
    byte.l_whence = SEEK_SET;
    byte.l_start = 0;
    byte.l_len = 1;
    return byte;
}

bool FitsSocketAddress(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path) - 12; }

}  // namespace

std::string ClassEndpoint::SocketPath(const CLSID& clsid) {
    std::string path = RuntimeDir::Entry("ole-" + FormatGuid(clsid));
    // Room is kept for the temporary name a server binds before it goes live.
    if (path.empty() || !FitsSocketAddress(path)) return std::string();
    return path;
}

std::string ClassEndpoint::LockPath(const CLSID& clsid) { return RuntimeDir::Entry("ole-" + FormatGuid(clsid) + ".lock"); }

std::string ClassEndpoint::ServerLockPath(const CLSID& clsid) {
    return RuntimeDir::Entry("ole-" + FormatGuid(clsid) + ".server");
}

int ClassEndpoint::Connect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    if (!RuntimeDir::PeerIsSameUser(fd)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

ActivationLock::~ActivationLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

bool ActivationLock::Acquire(const std::string& path, int timeoutMs) {
    if (fd_ >= 0 || path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsedMs >= timeoutMs) break;
        timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
}

bool ServerLock::Take(const std::string& path) {
    // The descriptors that hold the locks taken, never closed.
    static std::map<std::string, int>* held = new std::map<std::string, int>;
    if (path.empty()) return false;
    if (held->count(path) != 0) return true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct flock byte = LockedByte(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &byte) != 0) {
        ::close(fd);
        return false;
    }
    (*held)[path] = fd;
    return true;
}

bool ServerLock::IsHeld(const std::string& path) {
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // never made: no server ever ran
    // Testing does not take the lock, so a server that starts meanwhile is not held up.
    struct flock byte = LockedByte(F_WRLCK);
    bool held = ::fcntl(fd, F_OFD_GETLK, &byte) == 0 && byte.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace platform

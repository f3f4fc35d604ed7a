#include "ClassEndpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../loop/RuntimeDir.h"
#include "Guid.h"

namespace platform {

namespace {

bool FitsSocketAddress(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path) - 12; }

}  // namespace

std::string ClassEndpoint::SocketPath(const CLSID& clsid) {
    std::string path = RuntimeDir::Entry("ole-" + FormatGuid(clsid));
    // Room is kept for the temporary name a server binds before it goes live.
    if (path.empty() || !FitsSocketAddress(path)) return std::string();
    return path;
}

std::string ClassEndpoint::LockPath(const CLSID& clsid) { return RuntimeDir::Entry("ole-" + FormatGuid(clsid) + ".lock"); }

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

}  // namespace platform

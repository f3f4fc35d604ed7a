#include "ClassEndpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "../loop/RuntimeDir.h"
#include "../loop/SocketAddress.h"
#include "Guid.h"
#include "OleConstants.h"
#include "ipc/Endpoint.h"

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

// The socket's name must fit an address, with some room to spare.
bool FitsSocketAddress(const std::string& path) {
    const size_t slash = path.rfind('/');
    return path.size() - slash - 1 + 12 <= SocketAddress::NameRoom(path.substr(0, slash));
}

}  // namespace

std::string ClassEndpoint::SocketPath(const CLSID& clsid) {
    std::string path = RuntimeDir::Entry("ole-" + FormatGuid(clsid));
    if (path.empty() || !FitsSocketAddress(path)) return std::string();
    return path;
}

std::string ClassEndpoint::LockPath(const CLSID& clsid) { return RuntimeDir::Entry("ole-" + FormatGuid(clsid) + ".lock"); }

std::string ClassEndpoint::ServerLockPath(const CLSID& clsid) {
    return RuntimeDir::Entry("ole-" + FormatGuid(clsid) + ".server");
}

int ClassEndpoint::Connect(const std::string& path) {
    int fd = ipc::Endpoint::Connect(path, Deadline::In(kHandshakeTimeoutMs));
    // A blocking descriptor, as a client expects; the channel never blocks on it.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

ActivationLock::~ActivationLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

bool ActivationLock::Acquire(const std::string& path, int timeoutMs) {
    if (fd_ >= 0 || path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const Deadline deadline = Deadline::In(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (deadline.Passed()) break;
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

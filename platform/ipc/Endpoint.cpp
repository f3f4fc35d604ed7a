#include "Endpoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "Trace.h"
#include "loop/RuntimeDir.h"
#include "loop/SocketAddress.h"

namespace platform::ipc {

namespace {

constexpr int kSocketType = SOCK_SEQPACKET;

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A folder, locked for as long as this lives.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) {
        fd_ = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// What a connect to the socket file at path gets: 0 when something listens
// there, else the errno of the refusal (-1 when it cannot be told).
int ConnectOutcome(const std::string& path) {
    SocketAddress address(path);
    if (!address.Valid()) return -1;
    int probe = ::socket(AF_UNIX, kSocketType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return -1;
    int rc = ::connect(probe, address.Get(), address.Size());
    int error = errno;
    ::close(probe);
    return rc == 0 ? 0 : error;
}

// True when something listens on the socket file (of whatever kind), or when
// that cannot be told: a name is never taken on a guess.
bool SomeoneListens(const std::string& path) {
    const int outcome = ConnectOutcome(path);
    return outcome != ECONNREFUSED && outcome != ENOENT;
}

// A name in the folder of path for binding before the rename, unique in this
// machine while this process lives.
std::string TemporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return FolderOf(path) + "/.new-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

}  // namespace

std::unique_ptr<Endpoint> Endpoint::Publish(const std::string& path, EventLoop& loop,
                                            OnConnection onConnection) {
    if (!SocketAddress(path).Valid()) return nullptr;
    FolderLock lock(FolderOf(path));
    if (!lock.Held()) return nullptr;

    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && (!S_ISSOCK(existing.st_mode) || SomeoneListens(path))) {
        errno = EADDRINUSE;
        return nullptr;
    }
    const std::string temporary = TemporaryName(path);
    SocketAddress address(temporary);
    if (!address.Valid()) return nullptr;
    int fd = ::socket(AF_UNIX, kSocketType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    ::unlink(temporary.c_str());  // left by a dead process of the same number
    struct stat made {};
    bool ok = ::bind(fd, address.Get(), address.Size()) == 0 &&
              ::chmod(temporary.c_str(), 0600) == 0 && ::listen(fd, SOMAXCONN) == 0 &&
              ::lstat(temporary.c_str(), &made) == 0 && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        int error = errno;
        ::unlink(temporary.c_str());
        ::close(fd);
        errno = error;
        return nullptr;
    }
    Trace("ipc", "published " + path);
    std::unique_ptr<Endpoint> endpoint(
        new Endpoint(fd, path, made.st_dev, made.st_ino, loop, std::move(onConnection)));
    endpoint->Watch();
    return endpoint;
}

Endpoint::Endpoint(int fd, std::string path, dev_t device, ino_t inode, EventLoop& loop,
                   OnConnection onConnection)
    : fd_(fd),
      path_(std::move(path)),
      device_(device),
      inode_(inode),
      loop_(loop),
      onConnection_(std::move(onConnection)) {}

Endpoint::~Endpoint() {
    loop_.RemoveWatch(fd_);
    if (backOff_ != 0) loop_.CancelTimer(backOff_);
    ::close(fd_);
    // Under the folder's lock no one publishes the name between the look and the unlink.
    FolderLock lock(FolderOf(path_));
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
        ::unlink(path_.c_str());
        Trace("ipc", "withdrew " + path_);
    }
}

void Endpoint::Watch() {
    loop_.AddWatch(fd_, POLLIN, [this](int, short) { AcceptAll(); });
}

void Endpoint::AcceptAll() {
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (!RuntimeDir::PeerIsSameUser(fd)) {
                Trace("ipc", "refused a peer of another user on " + path_);
                ::close(fd);
                continue;
            }
            onConnection_(fd);
            continue;
        }
        switch (errno) {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
            case EPERM:
                continue;  // that one connection failed; the next may not
            default:
                // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM)
                // or something unforeseen: the connection stays queued, and the
                // level-triggered poll would wake at once. Look again later.
                Trace("ipc", std::string("accept paused: ") + std::strerror(errno));
                loop_.RemoveWatch(fd_);
                backOff_ = loop_.AddTimer(kBackOffMs, [this] {
                    backOff_ = 0;
                    Watch();
                });
                return;
        }
    }
}

int Endpoint::RemoveStaleSockets(const std::string& folder) {
    FolderLock lock(folder);
    if (!lock.Held()) return 0;
    DIR* dir = ::fdopendir(::dup(lock.Fd()));
    if (dir == nullptr) return 0;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
            st.st_uid == ::getuid())
            names.push_back(entry->d_name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // Refused: bound once, listened on by no one now. A socket that is
        // bound but not listening yet is one being published, which the lock
        // keeps out of this moment.
        if (ConnectOutcome(path) != ECONNREFUSED) continue;
        if (::unlinkat(lock.Fd(), name.c_str(), 0) == 0) {
            ++removed;
            Trace("ipc", "removed stale " + path);
        }
    }
    return removed;
}

int Endpoint::Connect(const std::string& path, const Deadline& deadline) {
    SocketAddress address(path);
    if (!address.Valid()) return -1;
    for (;;) {
        int fd = ::socket(AF_UNIX, kSocketType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, address.Get(), address.Size()) == 0) {
            if (!RuntimeDir::PeerIsSameUser(fd)) {
                ::close(fd);
                errno = EACCES;
                return -1;
            }
            return fd;
        }
        int error = errno;
        ::close(fd);
        errno = error;
        if ((error != EAGAIN && error != EINTR) || deadline.Passed()) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace platform::ipc

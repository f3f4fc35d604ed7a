// The server side of activation: the class object of a local server, its
// listening socket and its clients' connections, served from the thread's
// event loop.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "../loop/EventLoop.h"
#include "../loop/RuntimeDir.h"
#include "Automation.h"
#include "ClassEndpoint.h"
#include "Guid.h"
#include "OleConstants.h"
#include "OleWire.h"

namespace platform {

namespace {

struct Connection {
    wire::MessageReader reader;
    bool counted = false;  // said hello: one client
};

struct ServerState {
    bool registered = false;
    CLSID clsid{};
    OleServer::MethodHandler handler;
    int listenFd = -1;
    std::string socketPath;
    dev_t socketDev = 0;
    ino_t socketIno = 0;
    std::map<int, std::shared_ptr<Connection>> connections;
    int clients = 0;
    std::function<void()> onLastClientGone;
};

// Never destroyed: handlers may still run while static objects are torn down.
ServerState& State() {
    static ServerState* state = new ServerState;
    return *state;
}

// The ready pipe a starting client handed over, or -1 when started otherwise.
int TakeReadyFd() {
    const char* text = std::getenv(kReadyFdVariable);
    if (text == nullptr) return -1;
    char* end = nullptr;
    long fd = std::strtol(text, &end, 10);
    bool valid = end != text && *end == '\0' && fd > 2 && fd < 1024;
    ::unsetenv(kReadyFdVariable);  // not for the server's own children
    struct stat st {};
    if (!valid || ::fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    return static_cast<int>(fd);
}

void CloseConnection(int fd) {
    ServerState& s = State();
    auto it = s.connections.find(fd);
    if (it == s.connections.end()) return;
    bool counted = it->second->counted;
    s.connections.erase(it);
    EventLoop::ForThisThread().RemoveWatch(fd);
    ::close(fd);
    if (counted && --s.clients == 0 && s.onLastClientGone) {
        std::function<void()> callback = s.onLastClientGone;
        callback();
    }
}

HRESULT Answer(Connection& connection, const wire::Message& message) {
    ServerState& s = State();
    switch (message.type) {
        case wire::kHello: {
            CLSID asked{};
            if (message.fields.size() != 1 || !ParseGuid(message.fields[0], &asked)) return E_INVALIDARG;
            if (!s.registered) return CO_E_SERVER_STOPPING;
            if (asked != s.clsid) return REGDB_E_CLASSNOTREG;
            if (!connection.counted) {
                connection.counted = true;
                ++s.clients;
            }
            return S_OK;
        }
        case wire::kPing:
            return connection.counted ? S_OK : E_UNEXPECTED;
        case wire::kCall: {
            if (!connection.counted) return E_UNEXPECTED;
            if (message.fields.size() != 2 || !s.handler) return E_INVALIDARG;
            // The handler is the host's code: nothing it throws may leave the event loop.
            OleServer::MethodHandler handler = s.handler;
            try {
                return handler(message.fields[0], message.fields[1]);
            } catch (...) {
                return E_FAIL;
            }
        }
        default:
            return E_INVALIDARG;
    }
}

void OnConnectionReadable(int fd, short /*revents*/) {
    ServerState& s = State();
    auto it = s.connections.find(fd);
    if (it == s.connections.end()) return;
    std::shared_ptr<Connection> connection = it->second;

    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            connection->reader.Append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        CloseConnection(fd);  // the client released its object or its process ended
        return;
    }

    for (;;) {
        wire::Message message;
        wire::MessageReader::Status status = connection->reader.Next(&message);
        if (status == wire::MessageReader::Status::NeedMore) return;
        if (status == wire::MessageReader::Status::Bad || message.type == wire::kReply) {
            CloseConnection(fd);
            return;
        }
        HRESULT result = Answer(*connection, message);
        // The handler may have run the loop or revoked the class: is this still our connection?
        auto again = s.connections.find(fd);
        if (again == s.connections.end() || again->second != connection) return;
        if (!wire::SendAll(fd, wire::EncodeReply(result))) {
            CloseConnection(fd);
            return;
        }
    }
}

void OnListenReadable(int listenFd, short /*revents*/) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // EAGAIN: all taken; other errors: the next poll tries again
        if (!RuntimeDir::PeerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        State().connections[fd] = std::make_shared<Connection>();
        EventLoop::ForThisThread().AddWatch(fd, POLLIN, OnConnectionReadable);
    }
}

// Binds a socket under a temporary name, listens, then renames it to the
// endpoint, so that a client never finds an endpoint that does not listen yet.
int Listen(const std::string& socketPath, dev_t* dev, ino_t* ino) {
    std::string temp = socketPath + "." + std::to_string(::getpid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (temp.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, temp.c_str(), temp.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    ::unlink(temp.c_str());
    struct stat st {};
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::chmod(temp.c_str(), 0600) == 0 &&
              ::listen(fd, SOMAXCONN) == 0 && ::lstat(temp.c_str(), &st) == 0 &&
              ::rename(temp.c_str(), socketPath.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        errno = saved;
        return -1;
    }
    *dev = st.st_dev;
    *ino = st.st_ino;
    return fd;
}

}  // namespace

HRESULT OleServer::RegisterClassObject(REFCLSID clsid, MethodHandler handler) {
    ServerState& s = State();
    if (s.registered) return CO_E_OBJISREG;
    std::string socketPath = ClassEndpoint::SocketPath(clsid);
    std::string lockPath = ClassEndpoint::LockPath(clsid);
    if (socketPath.empty() || lockPath.empty()) return E_ACCESSDENIED;

    int readyFd = TakeReadyFd();
    // One server of a class at a time, however busy the other one is: the
    // lock stays with this process to its end. A client that started this
    // server learns from the closed ready pipe that it will not be served here.
    if (!ServerLock::Take(ClassEndpoint::ServerLockPath(clsid))) {
        if (readyFd >= 0) ::close(readyFd);
        return CO_E_OBJISREG;
    }
    // Started by a client: it holds the activation lock already. Started
    // otherwise: take it, so that no client is between finding no server and
    // starting one while this one goes live.
    ActivationLock lock;
    if (readyFd < 0 && !lock.Acquire(lockPath, kActivationLockTimeoutMs)) return CO_E_SERVER_EXEC_FAILURE;

    dev_t dev = 0;
    ino_t ino = 0;
    int listenFd = Listen(socketPath, &dev, &ino);
    if (listenFd < 0) {
        if (readyFd >= 0) ::close(readyFd);
        return E_ACCESSDENIED;
    }
    s.registered = true;
    s.clsid = clsid;
    s.handler = std::move(handler);
    s.listenFd = listenFd;
    s.socketPath = socketPath;
    s.socketDev = dev;
    s.socketIno = ino;
    EventLoop::ForThisThread().AddWatch(listenFd, POLLIN, OnListenReadable);

    if (readyFd >= 0) {
        char ready = 'R';
        ssize_t n;
        do {
            n = ::write(readyFd, &ready, 1);
        } while (n < 0 && errno == EINTR);
        ::close(readyFd);
    }
    return S_OK;
}

void OleServer::RevokeClassObject() {
    ServerState& s = State();
    if (!s.registered) return;
    // Under the lock no client is between "no server answers" and "start one".
    // Quitting goes on even without it rather than hang. The server lock stays:
    // until this process has gone, no other server of the class starts.
    ActivationLock lock;
    lock.Acquire(ClassEndpoint::LockPath(s.clsid), kActivationLockTimeoutMs);

    EventLoop::ForThisThread().RemoveWatch(s.listenFd);
    ::close(s.listenFd);
    s.listenFd = -1;
    // Remove the endpoint only if it is still ours, not a newer server's.
    struct stat st {};
    if (::lstat(s.socketPath.c_str(), &st) == 0 && st.st_dev == s.socketDev && st.st_ino == s.socketIno)
        ::unlink(s.socketPath.c_str());
    s.registered = false;

    // Connections that have not said hello yet get no object; the clients
    // that did are served until they leave (see ClientCount).
    std::vector<int> unannounced;
    for (const auto& entry : s.connections)
        if (!entry.second->counted) unannounced.push_back(entry.first);
    for (int fd : unannounced) CloseConnection(fd);
}

int OleServer::ClientCount() { return State().clients; }

void OleServer::OnLastClientGone(std::function<void()> callback) { State().onLastClientGone = std::move(callback); }

}  // namespace platform

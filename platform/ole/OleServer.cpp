// The server side of activation: the class object of a local server, its
// listening socket and its clients' connections, served from the thread's
// event loop.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "loop/EventLoop.h"
#include "ipc/Endpoint.h"
#include "Automation.h"
#include "ClassEndpoint.h"
#include "Guid.h"
#include "OleConstants.h"
#include "OleWire.h"

namespace platform {

namespace {

// How long a server waits for room to send an answer to a client that does not read.
constexpr int kReplySendTimeoutMs = 10000;

struct Connection {
    bool counted = false;  // said hello: one client
};

struct ServerState {
    bool registered = false;
    CLSID clsid{};
    OleServer::MethodHandler handler;
    std::unique_ptr<ipc::Endpoint> endpoint;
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

    for (;;) {
        wire::Message message;
        wire::Received received = wire::Receive(fd, &message);
        if (received == wire::Received::kNothing) return;
        if (received != wire::Received::kMessage || message.type == wire::kReply) {
            // The client released its object, its process ended, or it does
            // not speak this protocol (or this version of it).
            CloseConnection(fd);
            return;
        }
        HRESULT result = Answer(*connection, message);
        // The handler may have run the loop or revoked the class: is this still our connection?
        auto again = s.connections.find(fd);
        if (again == s.connections.end() || again->second != connection) return;
        if (!wire::Send(fd, wire::EncodeReply(result), Deadline::In(kReplySendTimeoutMs))) {
            CloseConnection(fd);
            return;
        }
    }
}

void OnConnection(int fd) {
    State().connections[fd] = std::make_shared<Connection>();
    EventLoop::ForThisThread().AddWatch(fd, POLLIN, OnConnectionReadable);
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

    // The sockets that killed servers (of this class, of DDE services) left
    // behind go now: only the class's server clears them, once.
    ipc::Endpoint::RemoveStaleSockets(socketPath.substr(0, socketPath.rfind('/')));

    std::unique_ptr<ipc::Endpoint> endpoint =
        ipc::Endpoint::Publish(socketPath, EventLoop::ForThisThread(), OnConnection);
    if (!endpoint) {
        if (readyFd >= 0) ::close(readyFd);
        return E_ACCESSDENIED;
    }
    s.registered = true;
    s.clsid = clsid;
    s.handler = std::move(handler);
    s.endpoint = std::move(endpoint);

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

    // The endpoint's name goes only if it is still ours, not a newer server's.
    s.endpoint.reset();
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

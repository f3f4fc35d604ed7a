#include "LocalActivation.h"

#include <time.h>
#include <unistd.h>


#include "ClassEndpoint.h"
#include "OleConstants.h"
#include "loop/Deadline.h"
#include "RemoteObject.h"
#include "ServerStarter.h"

namespace platform {

namespace {

// The wait of one activation for a server that lives but does not take the
// client yet (busy with another client's work, or quitting): bounded, and
// told on the console when it lasts.
class BusyWait {
public:
    explicit BusyWait(const std::string& serverLockPath) : serverLockPath_(serverLockPath) {}

    bool ServerLives() const { return ServerLock::IsHeld(serverLockPath_); }

    // True while the wait may go on; tells the console now and then.
    bool GoOn() {
        int64_t waited = MonotonicMs() - start_;
        if (waited >= kBusyServerWaitMs) return false;
        if (waited >= nextNoteMs_) {
            Note();
            nextNoteMs_ = waited + kBusyServerNoteRepeatMs;
        }
        return true;
    }

    // Pauses a little before the next look at the server.
    bool Pause() {
        timespec pause{0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        return GoOn();
    }

private:
    // Only a terminal gets the note: a standard error that is redirected is
    // the driver's log, which holds log lines only.
    static void Note() {
        if (::isatty(STDERR_FILENO) != 1) return;
        std::string line = std::string(kBusyServerNote) + "\n";
        ssize_t written = ::write(STDERR_FILENO, line.c_str(), line.size());
        (void)written;
    }

    std::string serverLockPath_;
    int64_t start_ = MonotonicMs();
    int64_t nextNoteMs_ = kBusyServerNoteMs;
};

// Connects and says hello. Returns S_OK with the object, or the reason:
// S_FALSE when no server took the client (none runs, it went away meanwhile,
// or it did not answer), CO_E_SERVER_EXEC_FAILURE when the server does not
// run at all (stopped, or frozen). A server that holds the class's server lock is
// waited for as long as the busy wait allows; any other gets the handshake
// bound.
HRESULT TryConnect(const std::string& socketPath, const CLSID& clsid, BusyWait& wait, RemoteObject** object) {
    int fd = ClassEndpoint::Connect(socketPath);
    if (fd < 0) return S_FALSE;
    RemoteObject* connected = new RemoteObject(fd);
    HRESULT hr = connected->Hello(clsid, [&wait](long waitedMs) {
        if (!wait.ServerLives()) return waitedMs < kHandshakeTimeoutMs;
        return wait.GoOn();
    });
    if (hr == S_OK) {
        *object = connected;
        return S_OK;
    }
    const bool stopped = connected->PeerStopped();
    connected->Release();
    // A server that does not run at all is waited for no longer: it would
    // hold the class for as long as it stays stopped.
    if (stopped) return CO_E_SERVER_EXEC_FAILURE;
    // A server that is quitting, vanished or is stuck counts as not running;
    // one that answers but does not serve the class is an error.
    if (hr == CO_E_SERVER_STOPPING || hr == RPC_E_DISCONNECTED || hr == RPC_E_TIMEOUT || hr == RPC_E_INVALID_DATA)
        return S_FALSE;
    return hr;
}

}  // namespace

HRESULT LocalActivation::Activate(const ClassEntry& entry, RemoteObject** object) {
    *object = nullptr;
    std::string socketPath = ClassEndpoint::SocketPath(entry.clsid);
    std::string lockPath = ClassEndpoint::LockPath(entry.clsid);
    std::string serverLockPath = ClassEndpoint::ServerLockPath(entry.clsid);
    if (socketPath.empty() || lockPath.empty() || serverLockPath.empty()) return E_ACCESSDENIED;

    BusyWait wait(serverLockPath);
    // A second start is for a server that was started but went away before
    // the handshake was over.
    int starts = 0;
    for (;;) {
        HRESULT hr = TryConnect(socketPath, entry.clsid, wait, object);
        if (hr != S_FALSE) return hr;
        // A server that lives but did not take us is quitting or stuck: never
        // a second one beside it. Wait until it has gone.
        if (wait.ServerLives()) {
            if (!wait.Pause()) return CO_E_SERVER_EXEC_FAILURE;
            continue;
        }

        // Another client may be starting the server: wait for it, then look again.
        ActivationLock lock;
        if (!lock.Acquire(lockPath, kActivationLockTimeoutMs)) return CO_E_SERVER_EXEC_FAILURE;
        if (wait.ServerLives()) continue;  // started meanwhile: connect to it outside the lock
        if (starts == 2) return CO_E_SERVER_EXEC_FAILURE;
        ++starts;
        hr = ServerStarter::Start(entry, kServerStartTimeoutMs);
        if (FAILED(hr)) {
            // Beaten by a server started by hand meanwhile: that one will do.
            if (wait.ServerLives()) continue;
            return hr;
        }
        // Still under the lock: the new server cannot revoke its class before we are in.
        hr = TryConnect(socketPath, entry.clsid, wait, object);
        if (hr != S_FALSE) return hr;
    }
}

}  // namespace platform

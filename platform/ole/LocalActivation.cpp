#include "LocalActivation.h"

#include "ClassEndpoint.h"
#include "OleConstants.h"
#include "RemoteObject.h"
#include "ServerStarter.h"

namespace platform {

namespace {

// Connects and says hello. Returns S_OK with the object, or the reason:
// S_FALSE when no server answered (none runs, or it went away meanwhile).
HRESULT TryConnect(const std::string& socketPath, const CLSID& clsid, RemoteObject** object) {
    int fd = ClassEndpoint::Connect(socketPath);
    if (fd < 0) return S_FALSE;
    RemoteObject* connected = new RemoteObject(fd);
    HRESULT hr = connected->Hello(clsid);
    if (hr == S_OK) {
        *object = connected;
        return S_OK;
    }
    connected->Release();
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
    if (socketPath.empty() || lockPath.empty()) return E_ACCESSDENIED;

    // A second round is for a server that was started but went away before
    // the handshake was over.
    for (int round = 0; round < 2; ++round) {
        HRESULT hr = TryConnect(socketPath, entry.clsid, object);
        if (hr != S_FALSE) return hr;

        // Another client may be starting the server: wait for it, then look again.
        ActivationLock lock;
        if (!lock.Acquire(lockPath, kActivationLockTimeoutMs)) return CO_E_SERVER_EXEC_FAILURE;
        hr = TryConnect(socketPath, entry.clsid, object);
        if (hr != S_FALSE) return hr;

        hr = ServerStarter::Start(entry, kServerStartTimeoutMs);
        if (FAILED(hr)) return hr;
        // Still under the lock: the new server cannot revoke its class before we are in.
        hr = TryConnect(socketPath, entry.clsid, object);
        if (hr != S_FALSE) return hr;
    }
    return CO_E_SERVER_EXEC_FAILURE;
}

}  // namespace platform

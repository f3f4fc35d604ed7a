#include "RemoteObject.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "loop/EventLoop.h"
#include "Guid.h"
#include "ipc/PeerProcess.h"
#include "OleConstants.h"

namespace platform {

namespace {

// Every live object, so that OleUninitialize can disconnect them. Never
// destroyed: objects that a client holds to the end stay reachable.
std::mutex& LiveMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
std::vector<RemoteObject*>& Live() {
    static std::vector<RemoteObject*>* live = new std::vector<RemoteObject*>;
    return *live;
}

// How often a caller's keepWaiting is asked.
constexpr int kKeepWaitingSliceMs = 250;

}  // namespace

RemoteObject::RemoteObject(int fd) : fd_(fd), owner_(std::this_thread::get_id()) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    Live().push_back(this);
}

RemoteObject::~RemoteObject() {
    Disconnect();
    std::lock_guard<std::mutex> lock(LiveMutex());
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

HRESULT RemoteObject::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IAutomationCall) {
        *ppvObject = static_cast<IAutomationCall*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG RemoteObject::AddRef() { return ++refs_; }

ULONG RemoteObject::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT RemoteObject::Call(LPCSTR method, LPCSTR argument) {
    if (method == nullptr || method[0] == '\0') return E_INVALIDARG;
    return Request(wire::EncodeRequest(wire::kCall, {method, argument != nullptr ? argument : ""}),
                   kCallTimeoutMs);
}

HRESULT RemoteObject::Hello(const CLSID& clsid, const KeepWaiting& keepWaiting) {
    return Request(wire::EncodeRequest(wire::kHello, {FormatGuid(clsid)}), kHandshakeTimeoutMs, keepWaiting);
}

HRESULT RemoteObject::Ping() { return Request(wire::EncodeRequest(wire::kPing, {}), kHandshakeTimeoutMs); }

void RemoteObject::Disconnect() {
    if (fd_ >= 0) {
        EventLoop::ForThisThread().RemoveWatch(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

void RemoteObject::DisconnectAllOfThisThread() {
    std::lock_guard<std::mutex> lock(LiveMutex());
    for (RemoteObject* object : Live())
        if (object->owner_ == std::this_thread::get_id()) object->Disconnect();
}

HRESULT RemoteObject::Request(const std::string& request, int timeoutMs, const KeepWaiting& keepWaiting) {
    if (fd_ < 0) return RPC_E_DISCONNECTED;
    // A handler run by the loop while a call waits must not start a second
    // call on this connection: the replies would cross.
    if (busy_) return RPC_E_CALL_REJECTED;
    if (!wire::Send(fd_, request, Deadline::In(timeoutMs))) {
        Disconnect();
        return RPC_E_DISCONNECTED;
    }
    busy_ = true;
    HRESULT result = RPC_E_TIMEOUT;
    ipc::PeerProcess peer(fd_);
    const int64_t start = MonotonicMs();
    const Deadline deadline = Deadline::In(timeoutMs);
    for (;;) {
        wire::Message message;
        wire::Received received = wire::Receive(fd_, &message);
        if (received == wire::Received::kMessage) {
            result = message.type == wire::kReply ? message.result : RPC_E_INVALID_DATA;
            break;
        }
        if (received == wire::Received::kOtherVersion) {
            result = RPC_E_VERSION_MISMATCH;
            break;
        }
        if (received == wire::Received::kMalformed) {
            result = RPC_E_INVALID_DATA;
            break;
        }
        if (received == wire::Received::kClosed) {
            result = RPC_E_DISCONNECTED;
            break;
        }
        // A server that does not run at all will not answer before any deadline.
        if (peer.StoppedTooLong()) {
            peerStopped_ = true;
            break;
        }
        int left = deadline.LeftMs();
        if (keepWaiting) {
            const int64_t waited = MonotonicMs() - start;
            if (waited > 0 && !keepWaiting(static_cast<long>(waited))) break;
            left = kKeepWaitingSliceMs;
        } else if (left == 0) {
            break;
        }
        if (left > ipc::PeerProcess::kLookEveryMs) left = ipc::PeerProcess::kLookEveryMs;
        // The thread's loop keeps turning while the call waits, so that a
        // server in this thread (or its other sockets) is still served.
        EventLoop::ForThisThread().RunOnceWaitingFor(fd_, POLLIN, left);
    }
    busy_ = false;
    // After a lost, late or garbled reply the stream cannot be trusted any more.
    if (result == RPC_E_DISCONNECTED || result == RPC_E_TIMEOUT || result == RPC_E_INVALID_DATA ||
        result == RPC_E_VERSION_MISMATCH)
        Disconnect();
    return result;
}

}  // namespace platform

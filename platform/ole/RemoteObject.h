// The client's view of an object in a local server: the IUnknown that
// CoCreateInstance hands out, with its connection to the server.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "Automation.h"
#include "OleWire.h"

namespace platform {

class RemoteObject final : public IAutomationCall {
public:
    // Takes over a connected socket to the server; one reference.
    explicit RemoteObject(int fd);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Call(LPCSTR method, LPCSTR argument) override;

    // Called about every quarter second while an answer is awaited, with the
    // milliseconds waited so far; the wait goes on while it returns true.
    using KeepWaiting = std::function<bool(long waitedMs)>;

    // The first message: asks the server for the class. S_OK when it serves it.
    // Waits for the answer up to the handshake bound, or, given keepWaiting,
    // for as long as that says.
    HRESULT Hello(const CLSID& clsid, const KeepWaiting& keepWaiting = nullptr);
    // Asks the server whether the object is running (OleRun).
    HRESULT Ping();
    // True when a request ended because the server did not run at all
    // (stopped or frozen) for a while; it then failed with RPC_E_TIMEOUT.
    bool PeerStopped() const { return peerStopped_; }
    // Closes the connection; later calls fail with RPC_E_DISCONNECTED.
    void Disconnect();

    // Closes the connections of every object made on the calling thread (its
    // last OleUninitialize).
    static void DisconnectAllOfThisThread();

private:
    ~RemoteObject();
    // Sends a request and waits up to timeoutMs for its reply, or, given
    // keepWaiting, for as long as that says. RPC_E_VERSION_MISMATCH when the
    // server speaks another version of the protocol.
    HRESULT Request(const std::string& request, int timeoutMs, const KeepWaiting& keepWaiting = nullptr);

    std::atomic<ULONG> refs_{1};
    int fd_;
    bool busy_ = false;
    bool peerStopped_ = false;
    std::thread::id owner_;
};

}  // namespace platform

// The client's view of an object in a local server: the IUnknown that
// CoCreateInstance hands out, with its connection to the server.
#pragma once

#include <atomic>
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

    // The first message: asks the server for the class. S_OK when it serves it.
    HRESULT Hello(const CLSID& clsid);
    // Asks the server whether the object is running (OleRun).
    HRESULT Ping();
    // Closes the connection; later calls fail with RPC_E_DISCONNECTED.
    void Disconnect();

    // Closes the connections of every object made on the calling thread (its
    // last OleUninitialize).
    static void DisconnectAllOfThisThread();

private:
    ~RemoteObject();
    // Sends a request and waits up to timeoutMs for its reply.
    HRESULT Request(const std::string& frame, int timeoutMs);

    std::atomic<ULONG> refs_{1};
    int fd_;
    bool busy_ = false;
    std::thread::id owner_;
    wire::MessageReader reader_;
};

}  // namespace platform

// Beyond IUnknown: calling a named method of an automation object, and the
// server side that a local server (the PDF host) uses to offer its class.
#pragma once

#include <functional>
#include <string>

#include "../posix/Win32Types.h"
#include "../posix/Win32Ole.h"

// A late-bound call on an automation object, the little of IDispatch this system uses.
struct IAutomationCall : IUnknown {
    // Calls the object's method by name with one text argument (may be empty).
    // Returns the method's result, or a negative HRESULT when the call failed.
    virtual HRESULT STDMETHODCALLTYPE Call(LPCSTR method, LPCSTR argument) = 0;

protected:
    ~IAutomationCall() = default;
};

extern const IID IID_IAutomationCall;

namespace platform {

class OleServer {
public:
    using MethodHandler = std::function<HRESULT(const std::string& method, const std::string& argument)>;

    // Registers the class object of a local server once it has finished starting:
    // listens for clients in the thread's EventLoop, and tells the process that
    // started it with -Embedding that it is ready. Method calls reach handler,
    // on this thread; an exception it throws answers E_FAIL. Fails with
    // CO_E_OBJISREG when this process, or another running server, has the class
    // already, and E_ACCESSDENIED when the endpoint cannot be made.
    static HRESULT RegisterClassObject(REFCLSID clsid, MethodHandler handler);

    // Stops listening and removes the endpoint, under the activation lock, so
    // that a client that races with the quit either got in before or starts a
    // new server. Safe to call when nothing is registered.
    static void RevokeClassObject();

    // Number of clients connected now; a client's process exiting counts as its release.
    // Clients that got in before RevokeClassObject stay connected and counted:
    // a server that revoked because it was idle quits only when this is 0.
    static int ClientCount();

    // Called whenever the client count drops to zero (not called at start).
    static void OnLastClientGone(std::function<void()> callback);
};

}  // namespace platform

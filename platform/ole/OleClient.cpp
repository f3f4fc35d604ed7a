// The client calls of OLE: initialisation, ProgID lookup, activation of a
// local server, and putting the object into the running state.
#include <string>

#include "../posix/Win32Ole.h"
#include "Automation.h"
#include "ClassRegistry.h"
#include "LocalActivation.h"
#include "RemoteObject.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IAutomationCall = {0x6E3B1C52, 0x9A4F, 0x4D2B, {0x8E, 0x71, 0x2C, 0x5D, 0x0F, 0x9A, 0x4B, 0x13}};

namespace {

// OleInitialize calls not yet matched by OleUninitialize, per thread.
thread_local int t_initCount = 0;

}  // namespace

HRESULT OleInitialize(LPVOID pvReserved) {
    if (pvReserved != nullptr) return E_INVALIDARG;
    return ++t_initCount == 1 ? S_OK : S_FALSE;
}

void OleUninitialize() {
    if (t_initCount == 0) return;
    if (--t_initCount == 0) platform::RemoteObject::DisconnectAllOfThisThread();
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
    std::string progId;
    for (LPCOLESTR c = lpszProgID; *c != L'\0'; ++c) {
        if (static_cast<uint32_t>(*c) > 0x7F || progId.size() > 64) return CO_E_CLASSSTRING;
        progId += static_cast<char>(*c);
    }
    platform::ClassEntry entry;
    if (!platform::ClassRegistry::Find(progId, &entry)) return CO_E_CLASSSTRING;
    *lpclsid = entry.clsid;
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (t_initCount == 0) return CO_E_NOTINITIALIZED;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    // Only local servers exist on this platform.
    if ((dwClsContext & CLSCTX_LOCAL_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    if (riid != IID_IUnknown && riid != IID_IAutomationCall) return E_NOINTERFACE;

    platform::ClassEntry entry;
    if (!platform::ClassRegistry::FindByClsid(rclsid, &entry)) return REGDB_E_CLASSNOTREG;
    platform::RemoteObject* object = nullptr;
    HRESULT hr = platform::LocalActivation::Activate(entry, &object);
    if (FAILED(hr)) return hr;
    hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

HRESULT OleRun(LPUNKNOWN pUnknown) {
    if (pUnknown == nullptr) return E_INVALIDARG;
    if (t_initCount == 0) return CO_E_NOTINITIALIZED;
    auto* remote = dynamic_cast<platform::RemoteObject*>(pUnknown);
    // An object of this process is running by being there.
    return remote != nullptr ? remote->Ping() : S_OK;
}

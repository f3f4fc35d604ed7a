// OLE: start of an automation server by its ProgID, and the IUnknown a client holds.
#pragma once

#include "Win32Types.h"

// Gives an automation client the identifiers, result codes and calls with which it reaches an
// object in a server. After OleInitialize, CLSIDFromProgID turns a name into a CLSID and
// CoCreateInstance turns that into an interface pointer. The client gives the pointer up with
// Release before the closing OleUninitialize. Failures travel as negative HRESULT values, which
// SUCCEEDED and FAILED tell apart by sign alone.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID CLSID;
typedef GUID IID;
typedef const GUID& REFGUID;
typedef const CLSID& REFCLSID;
typedef const IID& REFIID;
typedef CLSID* LPCLSID;
typedef const wchar_t* LPCOLESTR;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

#define S_OK static_cast<HRESULT>(0)
// A success code too, since 1 >= 0: SUCCEEDED accepts it, and only a comparison with S_OK tells
// the two apart.
#define S_FALSE static_cast<HRESULT>(1)
// The cast matters where long has 64 bits: the bare literal is the positive 2147500034, while an
// HRESULT holds -2147467262, so the two would never compare equal.
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002L)
#define E_POINTER static_cast<HRESULT>(0x80004003L)
#define E_FAIL static_cast<HRESULT>(0x80004005L)
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFFL)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000EL)
// A Win32 error wrapped in an HRESULT: the low 16 bits, 0x57, are 87, ERROR_INVALID_PARAMETER.
#define E_INVALIDARG static_cast<HRESULT>(0x80070057L)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005L)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0L)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3L)
#define CO_E_APPNOTFOUND static_cast<HRESULT>(0x800401F5L)
#define CO_E_SERVER_EXEC_FAILURE static_cast<HRESULT>(0x80080005L)
#define CO_E_SERVER_STOPPING static_cast<HRESULT>(0x80080008L)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154L)
#define RPC_E_DISCONNECTED static_cast<HRESULT>(0x80010108L)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110L)
#define CO_E_OBJISREG static_cast<HRESULT>(0x800401FCL)
#define RPC_E_CALL_REJECTED static_cast<HRESULT>(0x80010001L)
#define RPC_E_INVALID_DATA static_cast<HRESULT>(0x8001000FL)
#define RPC_E_TIMEOUT static_cast<HRESULT>(0x8001011FL)
#define RPC_E_VERSION_MISMATCH static_cast<HRESULT>(0x80010110L)
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003L)
#define DISP_E_UNKNOWNNAME static_cast<HRESULT>(0x80020006L)

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Protected and not virtual, so deleting through an interface pointer does not compile; an
    // object's life ends through Release, as in RemoteObject, which deletes itself at zero.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

extern const IID IID_IUnknown;

HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// On success *ppv carries a reference that the caller owns and must give back with Release.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT OleRun(LPUNKNOWN pUnknown);

/*
 * Lets other processes drive the host through COM automation, and holds the client side that makes
 * such a call. RegisterAutomation publishes the class factory, which creates an application object
 * for a client. That object maps method names to ids and on Invoke either quits the message loop
 * or runs a menu item found in the Menubar. The loop pointer is shared by these parts and is set
 * only between registering and revoking. CallHostMethod goes the other way: it connects to the
 * registered class, calls one method and turns the outcome into an exit code.
 */
#include "ComAutomation.h"

#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <new>
#include <vector>

#include "HostLog.h"
#include "Menus.h"
#include "WinMessageLoop.h"

namespace host {

namespace {

// GetIDsOfNames hands these out and Invoke switches on them. They start at 1 because 0 is
// DISPID_VALUE, an object's default member.
enum : DISPID { kExitId = 1, kMenuItemExecuteId = 2 };

// Not owned: the loop must outlive the registration. It is null before RegisterAutomation and
// after RevokeAutomation, hence the tests before each use.
WinMessageLoop* gLoop = nullptr;
DWORD gRegistration = 0;

std::string Narrow(const wchar_t* text) {
    if (text == nullptr) return "";
    // With length -1 the count includes the terminator: "Exit" gives 5 and is cut back to 4 below.
    // A count of 0 is a failure and 1 is an empty text.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return "";
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes) - 1);
    return out;
}

std::wstring Widen(const std::string& text) {
    int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    // At least one character, so that a failed conversion ends as an empty string and the size
    // minus one below cannot wrap round.
    std::wstring out(static_cast<std::size_t>(count > 0 ? count : 1), L'\0');
    if (count > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], count);
    out.resize(out.size() - 1);
    return out;
}

// The application object: IDispatch with two methods, no type information.
class HostApplication : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object may be gone by the time it is returned.
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
        HRESULT result = S_OK;
        // Filled in first, so that names which are not recognised come back as DISPID_UNKNOWN
        // beside the error.
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        if (_wcsicmp(names[0], L"Exit") == 0)
            ids[0] = kExitId;
        else if (_wcsicmp(names[0], L"MenuItemExecute") == 0)
            ids[0] = kMenuItemExecuteId;
        else
            result = DISP_E_UNKNOWNNAME;
        if (count > 1) result = DISP_E_UNKNOWNNAME;  // the methods have no named arguments
        return result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT* argumentError) override {
        if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
        // Gives the client an empty result to clear, which is also what Exit returns.
        if (result != nullptr) VariantInit(result);
        UINT given = params != nullptr ? params->cArgs : 0;
        // Comes before the switch, so a call that is then refused still counts as activity.
        if (gLoop != nullptr) gLoop->NoteActivity();
        switch (id) {
            case kExitId:
                if (given != 0) return DISP_E_BADPARAMCOUNT;
                HostLog::Write("Exit asked by an automation client");
                if (gLoop != nullptr) gLoop->Quit("Exit");
                return S_OK;
            case kMenuItemExecuteId: {
                if (given != 1) return DISP_E_BADPARAMCOUNT;
                VARIANT text;
                VariantInit(&text);
                // Converts into a separate variant, so the client's argument stays as it was and a
                // number such as 5 is accepted as "5".
                if (FAILED(VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR))) {
                    if (argumentError != nullptr) *argumentError = 0;
                    return DISP_E_TYPEMISMATCH;
                }
                std::string name = Narrow(text.bstrVal);
                VariantClear(&text);
                MenuItem* item = Menubar::Instance().FindItem(name);
                // A missing item is not a COM error: the call returns S_OK with VARIANT_FALSE,
                // which CallHostMethod turns into a failure.
                bool found = item != nullptr;
                if (found)
                    Menubar::Instance().Execute(item);
                else
                    HostLog::Write("MenuItemExecute: no menu item \"" + name + "\"");
                if (result != nullptr) {
                    result->vt = VT_BOOL;
                    result->boolVal = found ? VARIANT_TRUE : VARIANT_FALSE;
                }
                return S_OK;
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    virtual ~HostApplication() = default;
    // Starts with the creator's reference, which CreateInstance gives up.
    LONG references_ = 1;
};

// The class object: one static instance, alive while the class is registered.
class HostClassFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static and must not be deleted, so the counts are fixed values and nothing is
    // tracked.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        HostApplication* object = new (std::nothrow) HostApplication;
        if (object == nullptr) return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(iid, out);
        // On success QueryInterface has raised the count to 2, and this leaves 1 for the client.
        // On failure the count goes from 1 to 0 and the object is deleted.
        object->Release();
        if (gLoop != nullptr) gLoop->NoteActivity();
        HostLog::Write(SUCCEEDED(hr) ? "automation object created for a client"
                                     : "automation object refused: interface not offered");
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

HostClassFactory gFactory;

}  // namespace

const char* HostClassIdText() { return NV_HOST_CLSID; }

CLSID HostClassId() {
    CLSID clsid{};
    std::wstring text = Widen(NV_HOST_CLSID);
    CLSIDFromString(&text[0], &clsid);
    return clsid;
}

HRESULT RegisterAutomation(WinMessageLoop& loop) {
    // Set before the class is registered, so the loop is already there for the first client.
    // REGCLS_MULTIPLEUSE lets one registration serve many clients.
    gLoop = &loop;
    return CoRegisterClassObject(HostClassId(), &gFactory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                 &gRegistration);
}

void RevokeAutomation() {
    // A zero cookie means nothing is registered, so a second call revokes nothing. The loop
    // pointer is cleared only after the class is withdrawn.
    if (gRegistration != 0) CoRevokeClassObject(gRegistration);
    gRegistration = 0;
    gLoop = nullptr;
}

int CallHostMethod(const std::string& method, const std::string& argument) {
    HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "pdfhost: OLE cannot be initialised (0x%08lX)\n",
                     static_cast<unsigned long>(hr));
        return 1;
    }
    // Names the failure to report if the next call goes wrong. It is changed before each stage,
    // and a failed hr skips the later stages, so the message at the end matches the stage that
    // failed.
    const char* step = "class \"AcroExch.App\" not found";
    CLSID clsid{};
    IDispatch* host = nullptr;
    DISPID id = DISPID_UNKNOWN;
    std::wstring name = Widen(method);
    LPOLESTR names[1] = {&name[0]};
    hr = CLSIDFromProgID(L"AcroExch.App", &clsid);
    if (SUCCEEDED(hr)) {
        step = "host cannot be reached";
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&host));
    }
    if (SUCCEEDED(hr)) {
        step = "host has no such method";
        hr = host->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    }
    if (SUCCEEDED(hr)) {
        step = "call failed";
        VARIANT arg;
        VariantInit(&arg);
        DISPPARAMS params{nullptr, nullptr, 0, 0};
        // An empty argument is sent as no argument at all, which suits Exit; MenuItemExecute would
        // answer with DISP_E_BADPARAMCOUNT.
        if (!argument.empty()) {
            arg.vt = VT_BSTR;
            arg.bstrVal = SysAllocString(Widen(argument).c_str());
            params.rgvarg = &arg;
            params.cArgs = 1;
        }
        VARIANT result;
        VariantInit(&result);
        hr = host->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                          nullptr);
        // The call itself succeeded but the host found no such item, so hr is made a failure to
        // reach the error message and exit code 1.
        if (SUCCEEDED(hr) && result.vt == VT_BOOL && result.boolVal == VARIANT_FALSE) {
            step = "no such menu item";
            hr = E_INVALIDARG;
        }
        VariantClear(&result);
        // Frees the string allocated for the argument; for an empty variant it does nothing.
        VariantClear(&arg);
    }
    // The interface pointer has to be released while COM is still initialised.
    if (host != nullptr) host->Release();
    OleUninitialize();
    if (FAILED(hr)) {
        std::fprintf(stderr, "pdfhost: %s%s%s: %s (0x%08lX)\n", method.c_str(), argument.empty() ? "" : " ",
                     argument.c_str(), step, static_cast<unsigned long>(hr));
        return 1;
    }
    return 0;
}

}  // namespace host

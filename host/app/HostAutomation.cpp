/*
 * Serves automation calls on the host's class object, and also holds the client that makes one
 * from the command line. RegisterAutomation hands the class object a handler that passes each call
 * to HandleCall, which acts on the main loop, the menu bar or the askServers callback.
 * ExecMenuCommand goes the other way: it finds the class by its ProgID, sends MenuItemExecute and
 * turns the result into an exit status.
 */
#include "HostAutomation.h"

#include <cstdio>
#include <cstdlib>

#include "CodePage.h"
#include "HostLog.h"
#include "MainLoop.h"
#include "Menus.h"
#include "ole/Automation.h"
#include "ole/Guid.h"

namespace host {

namespace {

// The result for a method the object does not have, as IDispatch names it.
constexpr HRESULT kUnknownName = static_cast<HRESULT>(0x80020006L);

// The item of a menu whose title is title, in UTF-8 as --list-menus shows it
// or in the host's code page; null when none is.
MenuItem* FindItemByTitle(const std::string& title) {
    for (const auto& menu : Menubar::Instance().Menus())
        for (MenuItem* item : menu->Items())
            if (item->Title() == title || Cp932ToUtf8(item->Title()) == title) return item;
    return nullptr;
}

HRESULT HandleCall(MainLoop& loop, const std::function<void(int)>& askServers, const std::string& method,
                   const std::string& argument) {
    // Noted before the method is looked at, so a call that is refused below counts too.
    loop.NoteActivity();
    if (method == "Exit") {
        HostLog::Write("Exit asked by an automation client");
        loop.Quit("Exit");
        return S_OK;
    }
    if (method == "MenuItemExecute") {
        // A name wins over a title: titles are searched only when no item has the argument as its
        // name.
        MenuItem* item = Menubar::Instance().FindItem(argument);
        if (item == nullptr) item = FindItemByTitle(argument);
        if (item == nullptr) {
            HostLog::Write("MenuItemExecute: no menu item \"" + argument + "\"");
            return E_INVALIDARG;
        }
        Menubar::Instance().Execute(item);
        return S_OK;
    }
    if (method == "Servers") {
        char* end = nullptr;
        const long count = std::strtol(argument.c_str(), &end, 10);
        // The empty text needs its own test, because strtol then leaves end on the closing NUL as
        // after a good number. "4x" stops at the x and is refused; a number too large for long
        // comes back as LONG_MAX and fails the upper limit.
        if (argument.empty() || *end != '\0' || count < 1 || count > 1024) return E_INVALIDARG;
        askServers(static_cast<int>(count));
        return S_OK;
    }
    return kUnknownName;
}

}  // namespace

CLSID HostClassId() {
    CLSID clsid{};
    platform::ParseGuid(NV_HOST_CLSID, &clsid);
    return clsid;
}

HRESULT RegisterAutomation(MainLoop& loop, std::function<void(int)> askServers) {
    // The handler keeps loop by reference, so loop must outlive the registration, as must whatever
    // askServers refers to.
    return platform::OleServer::RegisterClassObject(
        HostClassId(), [&loop, askServers](const std::string& method, const std::string& argument) {
            return HandleCall(loop, askServers, method, argument);
        });
}

void RevokeAutomation() { platform::OleServer::RevokeClassObject(); }

int AutomationClientCount() { return platform::OleServer::ClientCount(); }

int ExecMenuCommand(const std::string& itemName) {
    HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "pdfhost: OLE cannot be initialised (0x%08X)\n", static_cast<unsigned>(hr));
        return 1;
    }
    CLSID clsid{};
    IUnknown* unknown = nullptr;
    IAutomationCall* call = nullptr;
    // Set ahead of each call, so that after a failure it describes the call that hr came from.
    const char* step = "class \"AcroExch.App\" not found";
    hr = CLSIDFromProgID(L"AcroExch.App", &clsid);
    if (SUCCEEDED(hr)) {
        step = "host cannot be reached";
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    }
    if (SUCCEEDED(hr)) {
        step = "host offers no automation calls";
        hr = unknown->QueryInterface(IID_IAutomationCall, reinterpret_cast<void**>(&call));
    }
    if (SUCCEEDED(hr)) {
        step = "MenuItemExecute failed";
        hr = call->Call("MenuItemExecute", itemName.c_str());
        if (hr == E_INVALIDARG) step = "no menu item of that name or title (pdfhost --list-menus shows them)";
    }
    // Both pointers are released before OleUninitialize, which ends the use of COM on this thread.
    if (call != nullptr) call->Release();
    if (unknown != nullptr) unknown->Release();
    OleUninitialize();
    if (FAILED(hr)) {
        std::fprintf(stderr, "pdfhost: --exec-menu \"%s\": %s (0x%08X)\n", itemName.c_str(), step,
                     static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}

}  // namespace host

// AcroView: the menu bar, menus and menu items, application notifications, and
// notes (which go to the host log, the host having no windows).
#include <algorithm>
#include <cstring>

#include "Callbacks.h"
#include "CodePage.h"
#include "HostCall.h"
#include "HostLog.h"
#include "Menus.h"
#include "Notifications.h"
#include "SdkHostTables.h"
#include "Tables.h"

namespace host {

namespace {

// Turns the menu and notification calls of plug-ins into operations on the shared Menubar and
// Notifications instances, and writes notes to the host log. Menu and item handles are the
// addresses of host objects cast to the SDK's types, so they go through a check before they are
// used. The work runs inside RunCatching, and RaiseIfError passes a failure on only after the
// lambda and its local objects have ended. MenuItemNew gives the handle that the calls for setting
// a procedure, adding, executing and removing then take. Log lines name the current plug-in, or
// "host" when no name is set.
std::string Caller() { return CurrentPlugin::Name().empty() ? std::string("host") : CurrentPlugin::Name(); }

// Throws, so it belongs inside RunCatching and ahead of the first use of text as a string.
void CheckText(const char* text) {
    if (text == nullptr) throw HostError(ErrBadParm, "Bad parameter");
}

// There is a single menu bar, so the only handle that passes is the address AppGetMenubar returns;
// null fails as well.
void CheckMenubar(AVMenubar menubar) {
    if (menubar != reinterpret_cast<AVMenubar>(&Menubar::Instance())) throw HostError(ErrBadParm, "Bad parameter");
}

AVMenubar ASAPI AppGetMenubar() { return reinterpret_cast<AVMenubar>(&Menubar::Instance()); }

// Takes no reference on the menu, unlike the item look-up below, which is why MenuRelease has
// nothing to give back.
AVMenu ASAPI MenubarAcquireMenuByName(AVMenubar menubar, const char* name) {
    AVMenu menu = nullptr;
    RaiseIfError(RunCatching([&] {
        CheckMenubar(menubar);
        CheckText(name);
        menu = reinterpret_cast<AVMenu>(Menubar::Instance().FindMenu(name));
    }));
    return menu;
}

AVMenuItem ASAPI MenubarAcquireMenuItemByName(AVMenubar menubar, const char* name) {
    AVMenuItem item = nullptr;
    RaiseIfError(RunCatching([&] {
        CheckMenubar(menubar);
        CheckText(name);
        MenuItem* found = Menubar::Instance().FindItem(name);
        // The caller gets a reference of its own, to be returned through MenuItemRelease. A name
        // that is not found gives a null item and no error.
        if (found != nullptr) Menubar::Instance().Retain(found);
        item = reinterpret_cast<AVMenuItem>(found);
    }));
    return item;
}

// Only title, name and owner are used; the unnamed arguments, the AVMenu and the AVIcon among
// them, are ignored.
AVMenuItem ASAPI MenuItemNew(const char* title, const char* name, AVMenu, ASBool, char, AVFlagBits16, AVIcon,
                             ASExtension owner) {
    AVMenuItem item = nullptr;
    RaiseIfError(RunCatching([&] {
        CheckText(title);
        CheckText(name);
        item = reinterpret_cast<AVMenuItem>(Menubar::Instance().NewItem(title, name, owner, Caller()));
    }));
    return item;
}

void ASAPI MenuItemSetExecuteProc(AVMenuItem item, ASCallback executeProc, void* clientData) {
    RaiseIfError(RunCatching([&] {
        MenuItem* checked = Menubar::Instance().CheckItem(item);
        // executeProc is a callback handle, not the address of a function, so the procedure behind
        // it is looked up first. Null skips the look-up and is passed on as a null procedure.
        AVExecuteProc proc =
            executeProc == nullptr ? nullptr : reinterpret_cast<AVExecuteProc>(Callbacks::Instance().Proc(executeProc));
        checked->SetExecuteProc(proc, clientData);
    }));
}

void ASAPI MenuAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 index) {
    RaiseIfError(RunCatching([&] {
        Menubar& bar = Menubar::Instance();
        // Both handles are checked before AddItem, so a bad item handle leaves the menu as it was.
        Menu* checkedMenu = bar.CheckMenu(menu);
        MenuItem* checkedItem = bar.CheckItem(item);
        bar.AddItem(checkedMenu, checkedItem, index);
        // Written after AddItem, so a failed add leaves no such line. The title is held in code
        // page 932 and is converted for the log.
        HostLog::Write("menu \"" + checkedMenu->Name() + "\": item \"" + checkedItem->Name() + "\" added by " +
                       Caller() + ", titled \"" + Cp932ToUtf8(checkedItem->Title()) + "\"");
    }));
}

// Checks the handle and changes nothing, so a bad menu still raises an error.
void ASAPI MenuRelease(AVMenu menu) {
    RaiseIfError(RunCatching([&] { Menubar::Instance().CheckMenu(menu); }));
}

void ASAPI MenuItemRemove(AVMenuItem item) {
    RaiseIfError(RunCatching([&] {
        MenuItem* checked = Menubar::Instance().CheckItem(item);
        // The parent's name has to be read before RemoveItem takes the item out. An item that is
        // in no menu is removed without a log line.
        if (checked->Parent() != nullptr)
            HostLog::Write("menu \"" + checked->Parent()->Name() + "\": item \"" + checked->Name() + "\" removed by " +
                           Caller());
        Menubar::Instance().RemoveItem(checked);
    }));
}

void ASAPI MenuItemRelease(AVMenuItem item) {
    RaiseIfError(RunCatching([&] { Menubar::Instance().ReleaseItem(Menubar::Instance().CheckItem(item)); }));
}

void ASAPI MenuItemExecute(AVMenuItem item) {
    RaiseIfError(RunCatching([&] { Menubar::Instance().Execute(Menubar::Instance().CheckItem(item)); }));
}

// Copies the title (code page 932 bytes) into buffer, cut to fit and
// NUL-terminated; returns the title's full length. A null buffer asks only for it.
ASInt32 ASAPI MenuItemGetTitle(AVMenuItem item, char* buffer, ASInt32 bufferSize) {
    ASInt32 length = 0;
    RaiseIfError(RunCatching([&] {
        const std::string& title = Menubar::Instance().CheckItem(item)->Title();
        // Set before the buffer is looked at, so the result is the full length even when the copy
        // is cut: a title of 10 bytes and a buffer of 4 copy 3 bytes and return 10.
        length = static_cast<ASInt32>(title.size());
        // Leaves only the lambda; the length is still returned.
        if (buffer == nullptr || bufferSize <= 0) return;
        std::size_t copied = std::min(title.size(), static_cast<std::size_t>(bufferSize - 1));
        std::memcpy(buffer, title.data(), copied);
        buffer[copied] = '\0';
    }));
    return length;
}

void ASAPI AppRegisterNotification(NSelector selector, ASExtension owner, AVNotificationProc proc, void* clientData) {
    RaiseIfError(RunCatching([&] {
        if (proc == nullptr) throw HostError(ErrBadParm, "Bad parameter");
        Notifications::Instance().Register(selector, owner, proc, clientData, Caller());
        HostLog::Write(std::string("notification ") + Notifications::SelectorName(selector) + " registered by " +
                       Caller());
    }));
}

// Looks for the same selector, owner, procedure and client data that were registered. A
// registration that is not found is noted in the log and raises no error.
void ASAPI AppUnregisterNotification(NSelector selector, ASExtension owner, AVNotificationProc proc,
                                     void* clientData) {
    RaiseIfError(RunCatching([&] {
        bool found = Notifications::Instance().Unregister(selector, owner, proc, clientData);
        HostLog::Write(std::string("notification ") + Notifications::SelectorName(selector) + " unregistered by " +
                       Caller() + (found ? "" : " (was not registered)"));
    }));
}

void ASAPI AlertNote(const char* text) {
    RaiseIfError(RunCatching([&] {
        CheckText(text);
        HostLog::Write("note from " + Caller() + ":\n" + text);
    }));
}

}  // namespace

const HFTRec& AcroViewTable() {
    // Static like the table, because plug-ins go on calling through the table after this function
    // has returned.
    static ASProcPtr entries[AcroViewNUMSELECTORS];
    static const HFTRec table = [] {
        AcroViewProcs procs = {};
        procs.appGetMenubar = &AppGetMenubar;
        procs.menubarAcquireMenuByName = &MenubarAcquireMenuByName;
        procs.menubarAcquireMenuItemByName = &MenubarAcquireMenuItemByName;
        procs.menuItemNew = &MenuItemNew;
        procs.menuItemSetExecuteProc = &MenuItemSetExecuteProc;
        procs.menuAddMenuItem = &MenuAddMenuItem;
        procs.menuRelease = &MenuRelease;
        procs.menuItemRemove = &MenuItemRemove;
        procs.menuItemRelease = &MenuItemRelease;
        procs.menuItemExecute = &MenuItemExecute;
        procs.menuItemGetTitle = &MenuItemGetTitle;
        procs.appRegisterNotification = &AppRegisterNotification;
        procs.appUnregisterNotification = &AppUnregisterNotification;
        procs.alertNote = &AlertNote;
        return LayOutAcroViewTable(&procs, entries);
    }();
    return table;
}

}  // namespace host

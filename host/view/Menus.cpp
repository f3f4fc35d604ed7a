/*
 * Keeps the menu bar: it creates menus and items, links items into menus and runs their
 * procedures. The bar owns the items, while menus hold plain pointers to them. An item's lifetime
 * follows its reference count, with one reference for the creator and one for the menu holding it.
 * Plug-in handles are matched against the owned objects before they are used.
 */
#include "Menus.h"

#include <algorithm>

#include "ErrorRegistry.h"
#include "HostError.h"
#include "HostLog.h"
#include "PluginCall.h"
#include "SdkErrors.h"

namespace host {

Menubar& Menubar::Instance() {
    static Menubar bar;
    return bar;
}

void Menubar::AddMenu(const std::string& name, const std::string& title) {
    menus_.push_back(std::make_unique<Menu>(name, title));
}

Menu* Menubar::FindMenu(const std::string& name) const {
    for (const auto& menu : menus_)
        if (menu->Name() == name) return menu.get();
    return nullptr;
}

MenuItem* Menubar::FindItem(const std::string& name) const {
    // An item that is in no menu is skipped, so a new item cannot be found by name until AddItem
    // has placed it.
    for (const auto& item : items_)
        if (item->Name() == name && item->Parent() != nullptr) return item.get();
    return nullptr;
}

MenuItem* Menubar::NewItem(const std::string& title, const std::string& name, ASExtension owner,
                           const std::string& ownerFile) {
    items_.push_back(std::make_unique<MenuItem>(title, name, owner, ownerFile));
    return items_.back().get();
}

void Menubar::AddItem(Menu* menu, MenuItem* item, ASInt32 index) {
    if (item->parent_ != nullptr) RemoveItem(item);
    auto& items = menu->items_;
    // In a menu of three items, index 1 inserts before the second, while 7 and -1 both append at
    // position 3.
    std::size_t at = index < 0 ? items.size() : std::min(items.size(), static_cast<std::size_t>(index));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), item);
    item->parent_ = menu;
    ++item->references_;
}

void Menubar::RemoveItem(MenuItem* item) {
    Menu* menu = item->parent_;
    // An item outside a menu holds no menu reference, so nothing may be dropped for it.
    if (menu == nullptr) return;
    auto& items = menu->items_;
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    item->parent_ = nullptr;
    DropReference(item);
}

void Menubar::RemoveItemsOf(const std::string& ownerFile) {
    // Collected first because RemoveItem can erase from items_, which would invalidate a loop
    // running over it.
    std::vector<MenuItem*> owned;
    for (const auto& item : items_)
        if (item->OwnerFile() == ownerFile && item->Parent() != nullptr) owned.push_back(item.get());
    for (MenuItem* item : owned) RemoveItem(item);
}

void Menubar::ReleaseItem(MenuItem* item) { DropReference(item); }

void Menubar::DropReference(MenuItem* item) {
    // A new item has 1 reference and AddItem makes it 2. ReleaseItem and RemoveItem take one each,
    // in either order, and the second destroys the item.
    if (--item->references_ > 0) return;
    items_.erase(std::remove_if(items_.begin(), items_.end(), [item](const auto& owned) { return owned.get() == item; }),
                 items_.end());
}

void Menubar::Execute(MenuItem* item) {
    AVExecuteProc proc = item->ExecuteProc();
    if (proc == nullptr) return;
    void* clientData = item->ClientData();
    std::string owner = item->OwnerFile();
    std::string name = item->Name();  // the procedure may release the item
    CurrentPlugin current(owner);
    ASErrorCode error = 0;
    auto call = [proc, clientData] { proc(clientData); };
    if (!CallGuarded(call, &error))
        HostLog::Write(owner + ": error in menu item \"" + name + "\": " + ErrorRegistry::Instance().Text(error));
}

Menu* Menubar::CheckMenu(AVMenu menu) const {
    // Compares addresses only, so a stale handle is not dereferenced.
    for (const auto& owned : menus_)
        if (reinterpret_cast<AVMenu>(owned.get()) == menu) return owned.get();
    throw HostError(ErrBadParm, "Bad parameter");
}

MenuItem* Menubar::CheckItem(AVMenuItem item) const {
    for (const auto& owned : items_)
        if (reinterpret_cast<AVMenuItem>(owned.get()) == item) return owned.get();
    throw HostError(ErrBadParm, "Bad parameter");
}

}  // namespace host

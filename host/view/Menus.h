// The host's menu bar, its menus and menu items. Titles are kept as the plug-in
// gave them (code page 932 bytes).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SdkTypes.h"

namespace host {

class Menu;

class MenuItem {
public:
    MenuItem(std::string title, std::string name, ASExtension owner, std::string ownerFile)
        : title_(std::move(title)), name_(std::move(name)), owner_(owner), ownerFile_(std::move(ownerFile)) {}

    const std::string& Title() const { return title_; }
    const std::string& Name() const { return name_; }
    const std::string& OwnerFile() const { return ownerFile_; }
    Menu* Parent() const { return parent_; }

    void SetExecuteProc(AVExecuteProc proc, void* clientData) {
        executeProc_ = proc;
        clientData_ = clientData;
    }
    AVExecuteProc ExecuteProc() const { return executeProc_; }
    void* ClientData() const { return clientData_; }

private:
    friend class Menubar;
    std::string title_;
    std::string name_;
    ASExtension owner_;
    std::string ownerFile_;
    AVExecuteProc executeProc_ = nullptr;
    void* clientData_ = nullptr;
    Menu* parent_ = nullptr;
    int references_ = 1;  // the creator's; a menu that holds the item adds one
};

class Menu {
public:
    Menu(std::string name, std::string title) : name_(std::move(name)), title_(std::move(title)) {}
    const std::string& Name() const { return name_; }
    const std::string& Title() const { return title_; }
    const std::vector<MenuItem*>& Items() const { return items_; }

private:
    friend class Menubar;
    std::string name_;
    std::string title_;
    std::vector<MenuItem*> items_;
};

// Owns every menu and every menu item; handles given to plug-ins are checked
// against it, so a stale or foreign handle is a host error, not a crash.
class Menubar {
public:
    void AddMenu(const std::string& name, const std::string& title);

    Menu* FindMenu(const std::string& name) const;
    MenuItem* FindItem(const std::string& name) const;
    const std::vector<std::unique_ptr<Menu>>& Menus() const { return menus_; }

    MenuItem* NewItem(const std::string& title, const std::string& name, ASExtension owner,
                      const std::string& ownerFile);
    // Inserts at index, or at the end when index is past it.
    void AddItem(Menu* menu, MenuItem* item, ASInt32 index);
    void RemoveItem(MenuItem* item);
    void ReleaseItem(MenuItem* item);
    void Retain(MenuItem* item) { ++item->references_; }
    // Takes the items of that plug-in (one that failed to start) out of their menus.
    void RemoveItemsOf(const std::string& ownerFile);
    // Calls the item's execute procedure (as its plug-in, inside a host frame);
    // an error that escapes it is logged.
    void Execute(MenuItem* item);

    // Throw HostError for handles that are not this bar's.
    Menu* CheckMenu(AVMenu menu) const;
    MenuItem* CheckItem(AVMenuItem item) const;

    static Menubar& Instance();

private:
    void DropReference(MenuItem* item);
    std::vector<std::unique_ptr<Menu>> menus_;
    std::vector<std::unique_ptr<MenuItem>> items_;
};

}  // namespace host

/*
 * Opens the plug-ins of a folder and takes each through a chain of calls in which the host's core
 * table goes in and the plug-in's procedures come out. LoadFolder fills the list, InitAll starts
 * the entries that gave an extension name, and UnloadAll ends those that started, so they are to
 * be called in that order. Every plug-in procedure is called through CallGuarded while a
 * CurrentPlugin names its file, and a failure becomes a text for the log.
 */
#include "PluginLoader.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Atoms.h"
#include "Callbacks.h"
#include "ErrorRegistry.h"
#include "HostError.h"
#include "HostLog.h"
#include "Menus.h"
#include "Notifications.h"
#include "PluginCall.h"
#include "Tables.h"

namespace host {

namespace {

// Pads to eight digits: 0x20000 gives "0x00020000", ten characters and the NUL, which fit the 16
// bytes.
std::string Hex(ASUns32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

bool HasApiSuffix(const std::string& name) {
    // The size test keeps size() - 4 from wrapping round and also turns away a file named just
    // ".api". The comparison is case-sensitive, so "X.API" is not taken.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".api") == 0;
}

// The procedure behind a callback the plug-in handed back, or null.
ASProcPtr ProcOf(ASCallback callback) {
    if (callback == nullptr) return nullptr;
    // A callback the registry refuses counts as one not given: Handshake then fails for the
    // handshake callback, but goes on without an init or unload procedure.
    try {
        return Callbacks::Instance().Proc(callback);
    } catch (const HostError&) {
        return nullptr;
    }
}

std::string ErrorText(const char* step, ASErrorCode error) {
    return std::string("error in ") + step + ": " + ErrorRegistry::Instance().Text(error);
}

}  // namespace

// Closes what UnloadAll has not closed already; it does not call the unload procedures.
PluginLoader::~PluginLoader() {
    for (auto& plugin : plugins_)
        if (plugin->handle != nullptr) dlclose(plugin->handle);
}

void PluginLoader::LoadFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(dir))
            if (HasApiSuffix(entry->d_name)) names.push_back(entry->d_name);
        closedir(dir);
    } else {
        HostLog::Write("plug-ins folder " + folder + " cannot be read: " + std::strerror(errno));
        return;
    }
    // readdir promises no order. Sorting fixes the order of loading and so of init and unload, by
    // byte value: "B.api" comes before "a.api".
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        // Allocated singly because Handshake gives out the address of the Plugin as its
        // ASExtension; when plugins_ grows, only the pointers move.
        auto plugin = std::make_unique<Plugin>();
        plugin->file = name;
        plugin->path = folder + "/" + name;
        std::string reason = Handshake(*plugin);
        if (!reason.empty()) {
            HostLog::Write("plug-in " + name + " skipped: " + reason);
        } else {
            HostLog::Write("plug-in " + name + " loaded as " + plugin->extensionName);
        }
        // Kept (and closed at quit) even when skipped: callbacks it made may
        // still point into it.
        plugins_.push_back(std::move(plugin));
    }
}

std::string PluginLoader::Handshake(Plugin& plugin) {
    // Set before dlopen, since the static constructors of the plug-in already run in there.
    CurrentPlugin current(plugin.file);
    // RTLD_NOW makes a missing function show here as a reason instead of at its first call.
    // RTLD_LOCAL keeps the symbols of one plug-in from satisfying those of another.
    plugin.handle = dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin.handle == nullptr) {
        // Read once and kept, because dlerror forgets its message when asked.
        const char* why = dlerror();
        return std::string("cannot be loaded: ") + (why != nullptr ? why : "unknown reason");
    }
    auto mainProc = reinterpret_cast<PIMainProc>(dlsym(plugin.handle, "PlugInMain"));
    if (mainProc == nullptr) return "it has no PlugInMain";

    ASErrorCode error = 0;
    ASUns32 answered = 0;
    PISetupProc setupProc = nullptr;
    ASBool ok = 0;
    // The results land in locals that start at null or zero, so a plug-in that answers true
    // without filling in its setup procedure is caught below.
    auto callMain = [&] { ok = mainProc(HANDSHAKE_V0200, &answered, &setupProc, nullptr); };
    if (!CallGuarded(callMain, &error)) return ErrorText("PlugInMain", error);
    if (!ok) return "PlugInMain answered false";
    if (answered != HANDSHAKE_V0200) return "handshake version " + Hex(answered) + " is not supported";
    if (setupProc == nullptr) return "PlugInMain gave no setup procedure";

    ASExtension extension = reinterpret_cast<ASExtension>(&plugin);
    PISetupData setup{HANDSHAKE_V0200, extension, &CoreTable(), nullptr};
    auto callSetup = [&] { ok = setupProc(HANDSHAKE_V0200, &setup); };
    if (!CallGuarded(callSetup, &error)) return ErrorText("setup", error);
    if (!ok) return "setup answered false";
    auto handshakeProc = reinterpret_cast<PIHandshakeProc>(ProcOf(setup.handshakeCallback));
    if (handshakeProc == nullptr) return "setup gave no handshake callback";

    PIHandshakeData handshake{};
    handshake.handshakeVersion = HANDSHAKE_V0200;
    handshake.appName = Atoms::Instance().FromString("pdfhost");
    auto callHandshake = [&] { ok = handshakeProc(HANDSHAKE_V0200, &handshake); };
    if (!CallGuarded(callHandshake, &error)) return ErrorText("handshake", error);
    if (!ok) return "handshake answered false";

    // Either may be null: InitAll counts a missing init as a success, and UnloadAll passes over a
    // missing unload.
    plugin.init = reinterpret_cast<PIInitProc>(ProcOf(handshake.initCallback));
    plugin.unload = reinterpret_cast<PIUnloadProc>(ProcOf(handshake.unloadCallback));
    try {
        // Filled in as the last step, so a plug-in that failed earlier still has an empty name, by
        // which InitAll knows to leave it out.
        plugin.extensionName = Atoms::Instance().GetString(handshake.extensionName);
    } catch (const HostError&) {
        return "handshake gave no extension name";
    }
    return "";
}

void PluginLoader::InitAll() {
    for (auto& plugin : plugins_) {
        if (plugin->extensionName.empty()) continue;
        CurrentPlugin current(plugin->file);
        ASErrorCode error = 0;
        ASBool ok = 1;
        PIInitProc init = plugin->init;
        auto callInit = [&] { ok = init != nullptr ? init() : ASBool(1); };
        std::string reason;
        if (!CallGuarded(callInit, &error))
            reason = ErrorText("init", error);
        else if (!ok)
            reason = "init answered false";
        if (reason.empty()) {
            plugin->initialized = true;
            HostLog::Write("plug-in " + plugin->file + " initialised");
            continue;
        }
        // A plug-in that did not start is never called again.
        Notifications::Instance().DropPlugin(plugin->file);
        // Items added before init failed would otherwise still lead into the plug-in. Its
        // initialized flag stays false, so UnloadAll does not call its unload either.
        Menubar::Instance().RemoveItemsOf(plugin->file);
        HostLog::Write("plug-in " + plugin->file + " skipped: " + reason);
    }
}

void PluginLoader::UnloadAll() {
    for (auto& plugin : plugins_) {
        if (!plugin->initialized) continue;
        // Cleared before the call, so that a further UnloadAll does not run the same unload twice.
        plugin->initialized = false;
        if (plugin->unload == nullptr) continue;
        CurrentPlugin current(plugin->file);
        ASErrorCode error = 0;
        ASBool ok = 0;
        PIUnloadProc unload = plugin->unload;
        auto callUnload = [&] { ok = unload(); };
        if (!CallGuarded(callUnload, &error))
            HostLog::Write("plug-in " + plugin->file + ": " + ErrorText("unload", error));
        else
            HostLog::Write("plug-in " + plugin->file + " unloaded: unload answered " + (ok ? "true" : "false"));
    }
    // A second loop, so that no file is closed until all unloads have run: one plug-in's unload
    // may still reach code of another. Skipped plug-ins are closed here too, and the null handle
    // keeps the destructor from closing a file again.
    for (auto& plugin : plugins_) {
        if (plugin->handle != nullptr) dlclose(plugin->handle);
        plugin->handle = nullptr;
    }
}

int PluginLoader::InitializedCount() const {
    return static_cast<int>(
        std::count_if(plugins_.begin(), plugins_.end(), [](const auto& plugin) { return plugin->initialized; }));
}

}  // namespace host

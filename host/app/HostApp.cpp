#include "HostApp.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "CodePage.h"
#include "HostAutomation.h"
#include "HostLog.h"
#include "MainLoop.h"
#include "Menus.h"
#include "Notifications.h"
#include "PluginLoader.h"
#include "Tables.h"

namespace host {

namespace {

std::string HexBytes(const std::string& bytes) {
    std::string text;
    char hex[4];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%s%02x", text.empty() ? "" : " ", byte);
        text += hex;
    }
    return text;
}

void PrintMenus() {
    for (const auto& menu : Menubar::Instance().Menus()) {
        std::printf("menu \"%s\"\n", menu->Name().c_str());
        for (const MenuItem* item : menu->Items())
            std::printf("  item \"%s\" title \"%s\" bytes %zu: %s\n", item->Name().c_str(),
                        Cp932ToUtf8(item->Title()).c_str(), item->Title().size(), HexBytes(item->Title()).c_str());
    }
    std::fflush(stdout);
}

}  // namespace

std::string HostApp::ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string exe(path, static_cast<std::size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

std::string HostApp::DefaultPluginsFolder() { return ExecutableFolder() + "/../lib/pdfhost/plug_ins"; }

int HostApp::Run(const HostOptions& options) {
    MainLoop loop;
    loop.SetIdleSeconds(options.idleSeconds);

    if (options.embedding) {
        std::string why;
        if (!HostLog::ToStateFile(&why)) HostLog::Write("log file not opened: " + why);
    }
    std::string folder = options.pluginsFolder.empty() ? DefaultPluginsFolder() : options.pluginsFolder;
    HostLog::Write(std::string("pdfhost started") + (options.embedding ? " by activation" : "") +
                   ", plug-ins folder " + folder);

    Menubar& menubar = Menubar::Instance();
    menubar.AddMenu("File", "File");
    menubar.AddMenu("Help", "Help");
    if (!options.noAboutMenu) menubar.AddMenu("AboutExtensions", "About Plug-ins");
    for (const std::string& name : options.withheldTables) {
        if (!TableRegistry::Instance().IsKnown(name)) HostLog::Write("--withhold-table: no table \"" + name + "\"");
        TableRegistry::Instance().Withhold(name);
    }

    PluginLoader plugins;
    plugins.LoadFolder(folder);
    plugins.InitAll();
    HostLog::Write(std::to_string(plugins.InitializedCount()) + " plug-in(s) initialised");
    Notifications::Instance().Send(AVAppDidInitializeNSEL);
    if (options.listMenus) PrintMenus();

    // Registered last: a client that activated the host finds it fully started.
    HRESULT hr = RegisterAutomation(loop);
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "automation class not registered (0x%08X)", static_cast<unsigned>(hr));
        HostLog::Write(text);
    }

    std::string reason = loop.Run([] { return AutomationClientCount(); });
    HostLog::Write("quitting: " + reason);

    RevokeAutomation();
    Notifications::Instance().Send(AVAppWillQuitNSEL);
    plugins.UnloadAll();
    HostLog::Write("pdfhost quit");
    HostLog::Close();
    return 0;
}

}  // namespace host

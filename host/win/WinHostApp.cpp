// The Windows host application: start-up (menus, tables, plug-ins, the first
// notification, the automation class), the message loop, and the quit.
#include <ole2.h>
#include <windows.h>

#include <cstdio>

#include "CodePage.h"
#include "ComAutomation.h"
#include "HostApp.h"
#include "HostLog.h"
#include "HostStartup.h"
#include "Menus.h"
#include "PluginLoader.h"
#include "Tables.h"
#include "WinMessageLoop.h"

namespace host {

namespace {

void PrintMenus() {
    for (const auto& menu : Menubar::Instance().Menus()) {
        std::printf("menu \"%s\"\n", menu->Name().c_str());
        // The title is converted from code page 932 for printing, but the byte count is that of
        // the stored title: a two-byte character counts as 2 even where its UTF-8 form takes
        // three.
        for (const MenuItem* item : menu->Items())
            std::printf("  item \"%s\" title \"%s\" bytes %u\n", item->Name().c_str(),
                        Cp932ToUtf8(item->Title()).c_str(), static_cast<unsigned>(item->Title().size()));
    }
    // The host runs on after this, so without the flush a reader on a pipe might wait for the list
    // until the host quits.
    std::fflush(stdout);
}

}  // namespace

std::string HostApp::ExecutableFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // The call gives 0 when it fails and the buffer size when the path was cut; both fall back to
    // the current folder.
    if (length == 0 || length >= sizeof path) return ".";
    std::string exe(path, length);
    return exe.substr(0, exe.find_last_of("\\/"));
}

std::string HostApp::DefaultPluginsFolder() { return ExecutableFolder() + "\\plug_ins"; }

int HostApp::Run(const HostOptions& options) {
    HRESULT ole = OleInitialize(nullptr);
    WinMessageLoop loop;
    loop.SetIdleSeconds(options.idleSeconds);

    OpenStateLog(options);
    std::string folder = options.pluginsFolder.empty() ? DefaultPluginsFolder() : options.pluginsFolder;
    HostLog::Write(std::string("pdfhost started") + (options.embedding ? " by activation" : "") +
                   ", plug-ins folder " + folder);
    if (FAILED(ole)) HostLog::Write("OLE not initialised; no automation");

    SetUpMenusAndTables(options);

    PluginLoader plugins;
    StartPlugins(plugins, folder);
    if (options.listMenus) PrintMenus();

    // Registered last: a client that activated the host finds it fully started.
    if (SUCCEEDED(ole)) {
        HRESULT hr = RegisterAutomation(loop);
        if (FAILED(hr)) {
            char text[64];
            std::snprintf(text, sizeof text, "automation class not registered (0x%08lX)",
                          static_cast<unsigned long>(hr));
            HostLog::Write(text);
        }
    }

    std::string reason = loop.Run();
    HostLog::Write("quitting: " + reason);

    RevokeAutomation();
    StopPlugins(plugins);
    if (SUCCEEDED(ole)) OleUninitialize();
    HostLog::Write("pdfhost quit");
    HostLog::Close();
    return 0;
}

}  // namespace host

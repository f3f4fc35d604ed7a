/*
 * Puts menus and withheld tables into process-wide registries, then brings the plug-ins up and
 * later down. The start notification goes out only after InitAll has returned, and the quit
 * notification while the plug-ins are still loaded, so their code is there to receive it.
 */
#include "HostStartup.h"

#include "HostLog.h"
#include "Menus.h"
#include "Notifications.h"
#include "PluginLoader.h"
#include "Tables.h"

namespace host {

void OpenStateLog(const HostOptions& options) {
    if (!options.embedding) return;
    std::string why;
    if (!HostLog::ToStateFile(&why)) HostLog::Write("log file not opened: " + why);
}

void SetUpMenusAndTables(const HostOptions& options) {
    Menubar& menubar = Menubar::Instance();
    menubar.AddMenu("File", "File");
    menubar.AddMenu("Help", "Help");
    if (!options.noAboutMenu) menubar.AddMenu("AboutExtensions", "About Plug-ins");
    for (const std::string& name : options.withheldTables) {
        // A name that no table has is only logged: it is still passed to Withhold, and start-up
        // goes on.
        if (!TableRegistry::Instance().IsKnown(name)) HostLog::Write("--withhold-table: no table \"" + name + "\"");
        TableRegistry::Instance().Withhold(name);
    }
}

void StartPlugins(PluginLoader& plugins, const std::string& folder) {
    plugins.LoadFolder(folder);
    plugins.InitAll();
    HostLog::Write(std::to_string(plugins.InitializedCount()) + " plug-in(s) initialised");
    Notifications::Instance().Send(AVAppDidInitializeNSEL);
}

void StopPlugins(PluginLoader& plugins) {
    Notifications::Instance().Send(AVAppWillQuitNSEL);
    plugins.UnloadAll();
}

}  // namespace host

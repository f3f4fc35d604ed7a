#include "HostStartup.h"

#include "HostLog.h"
#include "Menus.h"
#include "Tables.h"

namespace host {

void SetUpMenusAndTables(const HostOptions& options) {
    Menubar& menubar = Menubar::Instance();
    menubar.AddMenu("File", "File");
    menubar.AddMenu("Help", "Help");
    if (!options.noAboutMenu) menubar.AddMenu("AboutExtensions", "About Plug-ins");
    for (const std::string& name : options.withheldTables) {
        if (!TableRegistry::Instance().IsKnown(name)) HostLog::Write("--withhold-table: no table \"" + name + "\"");
        TableRegistry::Instance().Withhold(name);
    }
}

}  // namespace host

// The host application: start-up (menus, tables, plug-ins, the first
// notification, the automation class), the main loop, and the quit.
#pragma once

#include <string>

#include "HostOptions.h"

namespace host {

class PluginLoader;

class HostApp {
public:
    // Runs the host with these options; returns the exit status.
    static int Run(const HostOptions& options);

    // The folder of the running executable.
    static std::string ExecutableFolder();
    // <exe dir>/../lib/pdfhost/plug_ins
    static std::string DefaultPluginsFolder();

private:
    // Logs the reason (unless empty), tells the plug-ins, unloads them and
    // closes the log. Returns status.
    static int Quit(PluginLoader& plugins, const std::string& reason, int status);
};

}  // namespace host

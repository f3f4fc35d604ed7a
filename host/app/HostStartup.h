// The start of the host that is the same on every system: its log, the menus
// the host offers its plug-ins, the tables withheld for tests, and the start
// of the plug-ins; and their stop at the host's quit.
#pragma once

#include <string>

#include "HostOptions.h"

namespace host {

class PluginLoader;

// A host started by activation logs to its state file; said in the log when
// that file cannot be opened.
void OpenStateLog(const HostOptions& options);

// Adds the File and Help menus (and About Plug-ins unless options say no) and
// withholds the tables that options name, logging a name no table has.
void SetUpMenusAndTables(const HostOptions& options);

// Loads the plug-ins of folder, runs their handshakes, logs how many started
// and tells them that the host has finished starting.
void StartPlugins(PluginLoader& plugins, const std::string& folder);

// Tells the plug-ins that the host quits and unloads them.
void StopPlugins(PluginLoader& plugins);

}  // namespace host

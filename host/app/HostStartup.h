// The start of the host's model that is the same on every system: the menus
// the host offers its plug-ins, and the tables withheld for tests.
#pragma once

#include "HostOptions.h"

namespace host {

// Adds the File and Help menus (and About Plug-ins unless options say no) and
// withholds the tables that options name, logging a name no table has.
void SetUpMenusAndTables(const HostOptions& options);

}  // namespace host

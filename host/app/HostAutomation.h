// The host's automation object "AcroExch.App" (methods Exit and
// MenuItemExecute, and Servers N: a client that runs N jobs at once asks for
// N servers), and the small client command that calls it.
#pragma once

#include <functional>
#include <string>

#include "Win32Api.h"

namespace host {

class MainLoop;

// The class identifier of the host's automation class, from the build.
CLSID HostClassId();

// Registers the class object; method calls reach the host. Returns the result
// of the registration.
// askServers gets the number of servers a client asks for in all.
HRESULT RegisterAutomation(MainLoop& loop, std::function<void(int)> askServers);
void RevokeAutomation();
int AutomationClientCount();

// pdfhost --exec-menu NAME: reaches the host by activation (starting one when
// none runs) and asks it to execute the menu item. Returns the exit status.
int ExecMenuCommand(const std::string& itemName);

}  // namespace host

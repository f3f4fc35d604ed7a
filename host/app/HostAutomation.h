// The host's automation object "AcroExch.App" (methods Exit and
// MenuItemExecute), and the small client command that calls it.
#pragma once

#include <string>

#include "Win32Api.h"

namespace host {

class MainLoop;

// The class identifier of the host's automation class, from the build.
CLSID HostClassId();

// Registers the class object; method calls reach the host. Returns the result
// of the registration.
HRESULT RegisterAutomation(MainLoop& loop);
void RevokeAutomation();
int AutomationClientCount();

// pdfhost --exec-menu NAME: reaches the host by activation (starting one when
// none runs) and asks it to execute the menu item. Returns the exit status.
int ExecMenuCommand(const std::string& itemName);

}  // namespace host

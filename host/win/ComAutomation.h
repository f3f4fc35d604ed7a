// The Windows host's automation class "AcroExch.App": a class object
// registered with COM, whose objects are IDispatch automation objects with
// the methods Exit and MenuItemExecute; and the small client that calls them.
#pragma once

#include <windows.h>

#include <string>

namespace host {

class WinMessageLoop;

CLSID HostClassId();
// The class identifier as registry text, "{...}".
const char* HostClassIdText();

// Registers the class object for local activation; calls reach the loop.
HRESULT RegisterAutomation(WinMessageLoop& loop);
void RevokeAutomation();

// Reaches the host by activation (starting one when none runs) and calls
// method, with argument as its one text argument when not empty. Returns the
// exit status of the command and writes the failure to standard error.
int CallHostMethod(const std::string& method, const std::string& argument);

}  // namespace host

// The registration of the host as the local server of "AcroExch.App", in the
// classes of the registry: the ProgID and its CLSID, and the CLSID's
// LocalServer32 (the command that COM runs, with -Embedding) and ProgID.
#pragma once

#include <string>

namespace host {

// Returns false with *why set when a key cannot be written.
bool RegisterServer(const std::string& executable, std::string* why);
// Removes the keys, but only those of this host's class. True when nothing of
// it is left.
bool UnregisterServer(std::string* why);

}  // namespace host

// Where the socket of a DDE service lives: one file per service name in the
// per-user runtime folder.
#pragma once

#include <string>

namespace platform::dde {

// The socket path of the service. The name is lower-cased (service names
// compare case-insensitively) and every byte other than a letter, digit, '-',
// '_' or '.' is written as %XX, so no name can reach outside the folder. A
// name too long for a socket address is shortened and given a hash of the
// whole name. Empty (errno set) when the runtime folder is refused or even
// the shortened path does not fit.
std::string ServiceSocketPath(const std::string& service);

}  // namespace platform::dde

// Where the sockets of a DDE service live, in the per-user runtime folder.
// Several servers may serve one name: the first takes the name's own file,
// each further one a file of its own beside it, the name's file followed by
// '@', its process number and a counter. Every file is published and removed
// atomically by its own endpoint.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::dde {

// The socket path of the service. The name is lower-cased (service names
// compare case-insensitively) and every byte other than a letter, digit, '-',
// '_' or '.' is written as %XX, so no name can reach outside the folder. A
// name too long for a socket address is shortened and given a hash of the
// whole name, leaving room for the suffix of a further server. Empty (errno set) when the runtime folder is
// refused or even the shortened path does not fit.
std::string ServiceSocketPath(const std::string& service);

// Separates the name's file from the suffix of a further server; no encoded
// name holds it.
constexpr char kServerMark = '@';
// "@" and two decimal 32-bit numbers joined by '-'.
constexpr size_t kServerSuffixRoom = 22;

// A socket path of this process for a further server of the service, new at
// every call. Empty (errno set) as for ServiceSocketPath.
std::string FurtherServerSocketPath(const std::string& service);

// The socket files of the service's servers that exist now: the name's own
// file first, then the further ones in name order. Some may belong to servers
// that have died; connecting to them fails.
std::vector<std::string> ServerSocketPaths(const std::string& service);

}  // namespace platform::dde

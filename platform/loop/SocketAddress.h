// The address of a Unix-domain socket at a path in the runtime folder. A
// socket address holds at most 107 bytes of path, far less than a folder's
// path may be; a longer path is reached through a descriptor of its folder,
// as /proc/self/fd/N/NAME, which names the same file for bind and connect.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string>

namespace platform {

class SocketAddress {
public:
    // The address of the socket at path (absolute). Check Valid before use.
    explicit SocketAddress(const std::string& path);
    ~SocketAddress();
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    // False, with errno ENAMETOOLONG, when the path fits no address.
    bool Valid() const { return valid_; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t Size() const { return sizeof address_; }

    // The longest name of a socket in folder that an address can reach.
    static size_t NameRoom(const std::string& folder);

private:
    sockaddr_un address_{};
    int folderFd_ = -1;  // held while the address is in use
    bool valid_ = false;
};

}  // namespace platform

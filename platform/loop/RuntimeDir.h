// The per-user runtime folder that holds the sockets of DDE services and of
// automation servers: $XDG_RUNTIME_DIR/dde, else /tmp/dde-<uid>.
#pragma once

#include <string>

namespace platform {

class RuntimeDir {
public:
    // The folder path, created 0700 when missing. Returns the empty text (errno
    // set) when it cannot be made, when it exists but is not a folder owned
    // by this user that only this user can write (nothing is then put in it),
    // or when the names of its sockets do not fit a socket address
    // (ENAMETOOLONG).
    static std::string Path();

    // The folder path, created 0700 when missing, and in problem what makes it
    // unusable ("owned by user 1002", "it is a symbolic link", ...), or the
    // empty text when it is safe.
    static std::string Check(std::string* problem);

    // True when sockets in folder can have names of the length the layer
    // gives them.
    static bool SocketsFit(const std::string& folder);

    // The path of a socket or lock file in the folder, or the empty text when the
    // folder is refused. The name is lower-cased, since services and classes
    // compare case-insensitively.
    static std::string Entry(const std::string& name);

    // True when the process on the other end of a connected Unix socket runs as
    // this user.
    static bool PeerIsSameUser(int fd);
};

}  // namespace platform

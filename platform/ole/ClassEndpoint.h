// Where a running local server of a class listens, and the lock that
// serialises starting it, both in the per-user runtime folder.
#pragma once

#include <string>

#include "../posix/Win32Ole.h"

namespace platform {

class ClassEndpoint {
public:
    // The socket path of the class, or the empty text when the runtime folder
    // is refused or the path does not fit a socket address.
    static std::string SocketPath(const CLSID& clsid);
    // The lock file path of the class, or the empty text.
    static std::string LockPath(const CLSID& clsid);

    // Connects to path and checks that the server runs as this user. Returns
    // the connected descriptor (close-on-exec), or -1 with errno set.
    static int Connect(const std::string& path);
};

// An exclusive lock on a file, held from a successful Acquire until destruction.
class ActivationLock {
public:
    ActivationLock() = default;
    ~ActivationLock();
    ActivationLock(const ActivationLock&) = delete;
    ActivationLock& operator=(const ActivationLock&) = delete;

    // Waits up to timeoutMs for the lock. False when it could not be had.
    bool Acquire(const std::string& path, int timeoutMs);

private:
    int fd_ = -1;
};

}  // namespace platform

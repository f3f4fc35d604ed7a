// Where a running local server of a class listens, the lock that serialises
// starting it and the lock that the running server holds, all in the per-user
// runtime folder.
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
    // The path of the lock that a running server of the class holds, or the empty text.
    static std::string ServerLockPath(const CLSID& clsid);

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

// The lock that a server of a class holds from its registration to the end of
// its process, busy or quitting: while it is held, no client starts another
// server of the class. A process lock on the file, so it goes with the process
// however that ends.
class ServerLock {
public:
    // Takes the lock for this process without waiting; kept until the process
    // ends. False when another process holds it or the file cannot be opened.
    static bool Take(const std::string& path);
    // True when a process holds the lock.
    static bool IsHeld(const std::string& path);
};

}  // namespace platform

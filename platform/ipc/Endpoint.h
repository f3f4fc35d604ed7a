// A named local endpoint: a listening Unix-domain socket (SOCK_SEQPACKET) in
// the per-user runtime folder, and the client's connect to one. Both ends
// check that the peer runs as this user.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "loop/Deadline.h"
#include "loop/EventLoop.h"

namespace platform::ipc {

class Endpoint {
public:
    // Called with each accepted connection of a peer of this user (non-blocking,
    // close-on-exec); it owns the descriptor. It must not destroy the endpoint.
    using OnConnection = std::function<void(int fd)>;

    // How long accepting pauses when the process or the system is out of descriptors.
    static constexpr int kBackOffMs = 100;

    // Publishes a listening socket at path and accepts from loop. The name
    // appears at once and listening: the socket is bound under a temporary
    // name in the folder and renamed. A socket left by a dead endpoint is
    // replaced; a live one, or a file that is not a socket, is not (errno
    // EADDRINUSE). The folder is locked meanwhile, so two publishers cannot
    // both take the name. Null with errno set on failure.
    static std::unique_ptr<Endpoint> Publish(const std::string& path, EventLoop& loop,
                                             OnConnection onConnection);

    // Stops accepting and removes the name, but only while it is still this
    // endpoint's: a name that someone has taken over since stays.
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    const std::string& Path() const { return path_; }

    // Connects to the endpoint at path, retrying while its queue of pending
    // connections is full until the deadline. Returns a non-blocking,
    // close-on-exec descriptor, or -1 with errno set (EACCES: the peer runs as
    // another user).
    static int Connect(const std::string& path, const Deadline& deadline);

    // Removes the sockets in folder that nobody listens on any more (those of
    // killed processes): sockets of this user only, each only when a connect
    // to it is refused. Under the folder's lock, which every publisher holds
    // from its bind to its rename, so no endpoint being published is taken
    // for dead. Returns how many went.
    static int RemoveStaleSockets(const std::string& folder);

private:
    Endpoint(int fd, std::string path, dev_t device, ino_t inode, EventLoop& loop, OnConnection onConnection);
    void Watch();
    void AcceptAll();

    int fd_;
    std::string path_;
    dev_t device_;
    ino_t inode_;
    EventLoop& loop_;
    OnConnection onConnection_;
    EventLoop::TimerId backOff_ = 0;
};

}  // namespace platform::ipc

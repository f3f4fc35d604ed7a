#include "WorkerLink.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "ipc/Channel.h"
#include "loop/EventLoop.h"
#include "MainLoop.h"
#include "dde/ServerConversations.h"

namespace host {

WorkerLink::WorkerLink(int fd, MainLoop& loop) : fd_(fd) {
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);  // not for anything the worker may start
    // The host sends nothing but the refusal of another version: anything
    // else readable is its end going away.
    platform::EventLoop::ForThisThread().AddWatch(fd_, POLLIN, [&loop](int watched, short) {
        platform::ipc::Packet packet;
        const platform::ipc::Received received = platform::ipc::Receive(watched, &packet);
        if (received == platform::ipc::Received::kNothing) return;
        platform::EventLoop::ForThisThread().RemoveWatch(watched);
        if (received == platform::ipc::Received::kOtherVersion) {
            platform::ipc::RefuseVersion(watched);
            loop.Quit("its host speaks another version: " + platform::ipc::VersionMismatch(packet.version));
            return;
        }
        loop.Quit("its host has ended");
    });
}

WorkerLink::~WorkerLink() {
    platform::EventLoop::ForThisThread().RemoveWatch(fd_);
    ::close(fd_);
}

bool WorkerLink::IsLink(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

void WorkerLink::SayReady() { Say(kWorkerReady); }

void WorkerLink::Update() {
    bool busy = platform::dde::ServerConversationCount() > 0;
    if (busy == busy_) return;
    busy_ = busy;
    // The pages that the client's documents left free go back to the system
    // before the host looks at what the worker holds.
    if (!busy) ::malloc_trim(0);
    Say(busy ? kWorkerBusy : kWorkerIdle);
}

void WorkerLink::Say(char what) {
    // One small packet into a socket whose buffer the host empties, never
    // waited for: a failure means the host is gone, which the watch reports.
    platform::ipc::Send(fd_, {{&what, 1}}, platform::Deadline::In(0));
}

}  // namespace host

#include "WorkerLink.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "loop/EventLoop.h"
#include "MainLoop.h"
#include "dde/ServerConversations.h"

namespace host {

WorkerLink::WorkerLink(int fd, MainLoop& loop) : fd_(fd) {
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);  // not for anything the worker may start
    // The host never writes: anything readable is its end going away.
    platform::EventLoop::ForThisThread().AddWatch(fd_, POLLIN, [&loop](int watched, short) {
        platform::EventLoop::ForThisThread().RemoveWatch(watched);
        loop.Quit("its host has ended");
    });
}

WorkerLink::~WorkerLink() {
    platform::EventLoop::ForThisThread().RemoveWatch(fd_);
    ::close(fd_);
}

bool WorkerLink::IsLink(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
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
    // One byte into a socket whose buffer the host empties: a failure means
    // the host is gone, which the watch reports.
    ssize_t n;
    do {
        n = ::send(fd_, &what, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
}

}  // namespace host

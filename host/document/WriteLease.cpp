#include "WriteLease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "SystemCalls.h"

namespace host {
namespace writelease {

Taken Take(int fd, SystemCalls& calls) {
    // The kernel tells of a break with SIGIO, whose default ends the
    // process; the holder asks with F_GETLEASE instead.
    static const bool signalIgnored = [] {
        ::signal(SIGIO, SIG_IGN);
        return true;
    }();
    (void)signalIgnored;
    if (calls.TakeLease(fd) == 0) return Taken::kHeld;
    return errno == EAGAIN ? Taken::kOpenElsewhere : Taken::kNotGranted;
}

bool Broken(int fd) {
    // A break in progress reports the type the lease is being broken to.
    return ::fcntl(fd, F_GETLEASE) != F_WRLCK;
}

void Release(int fd) { ::fcntl(fd, F_SETLEASE, F_UNLCK); }

}  // namespace writelease
}  // namespace host

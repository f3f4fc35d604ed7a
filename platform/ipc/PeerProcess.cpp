/*
 * Takes the peer's process id from the socket once, then reads /proc afresh on each call to judge
 * whether that process runs. StoppedTooLong remembers when an unbroken run of stopped sightings
 * began, so a wait has to call it repeatedly: the first call cannot return true.
 */
#include "PeerProcess.h"

#include <sys/socket.h>

#include <fstream>
#include <string>

#include "loop/Deadline.h"

namespace platform::ipc {

namespace {

// True when the control group of pid (version 2) is frozen.
bool GroupFrozen(pid_t pid) {
    std::ifstream groups("/proc/" + std::to_string(pid) + "/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // The version 2 line looks like "0::/user.slice/x"; dropping three characters keeps the
        // slash that joins it to the mount point.
        if (line.rfind("0::", 0) != 0) continue;
        std::ifstream events("/sys/fs/cgroup" + line.substr(3) + "/cgroup.events");
        std::string event;
        while (std::getline(events, event))
            if (event == "frozen 1") return true;
    }
    return false;
}

}  // namespace

PeerProcess::PeerProcess(int fd) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    // On failure pid_ stays 0, which StoppedTooLong treats as running.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) pid_ = cred.pid;
}

bool PeerProcess::StoppedTooLong() {
    if (pid_ <= 0) return false;
    if (!IsStopped(pid_)) {
        stoppedSince_ = -1;
        return false;
    }
    const int64_t now = MonotonicMs();
    // Stopped at 5000 and at each look since gives true from 7000; one running sighting between
    // starts the count again.
    if (stoppedSince_ < 0) stoppedSince_ = now;
    return now - stoppedSince_ >= kStoppedBoundMs;
}

bool PeerProcess::IsStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // "pid (name) S ...": the name may hold anything, the state follows its last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state == 'T' || state == 't' || GroupFrozen(pid);
}

}  // namespace platform::ipc

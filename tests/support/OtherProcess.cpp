/*
 * Forks children that run a piece of test code and carries their results back through pipes. An
 * OtherProcess uses two: the report pipe brings the action's code to the parent, whose constructor
 * blocks until it arrives, and the hold pipe carries no data at all, since closing the parent's
 * end is what releases the child. Forks go through Fork, which closes in the new child the hold
 * ends listed in HoldEnds. RunInChild and TextFromChild both start with StartInChild and collect
 * the child with WaitForChild.
 */
#include "support/OtherProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>

namespace testsupport {

namespace {

// The parent's ends of the hold pipes of the children still held: a new
// child closes its copies, so that releasing one child is never kept from
// it by another.
std::set<int>& HoldEnds() {
    static std::set<int> ends;
    return ends;
}

// -1 when it cannot fork.
pid_t Fork() {
    const pid_t pid = ::fork();
    if (pid == 0)
        for (int end : HoldEnds()) ::close(end);
    return pid;
}

// A signal that interrupts the wait only restarts it. Other errors, such as a pid already waited
// for, give -1 instead of a wait status.
int WaitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

}  // namespace

void OtherProcess::WaitForRelease(int released) {
    char byte;
    while (::read(released, &byte, 1) > 0) {
    }
}

OtherProcess::OtherProcess(std::function<uint32_t()> action, std::function<void()> cleanup,
                           WhileHeld whileHeld) {
    // Close-on-exec: a program that the test starts meanwhile keeps no end.
    int report[2];
    int hold[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    pid_ = Fork();
    if (pid_ < 0) {
        for (int end : {report[0], report[1], hold[0], hold[1]}) ::close(end);
        return;
    }
    // The child leaves this block only through _exit, so it neither returns into the test nor runs
    // exit handlers or flushes stdio buffers copied from the parent.
    if (pid_ == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        uint32_t code = action();
        if (::write(report[1], &code, sizeof code) != sizeof code) ::_exit(2);
        ::close(report[1]);
        whileHeld(hold[0]);
        cleanup();
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    holdFd_ = hold[1];
    HoldEnds().insert(holdFd_);
    // A child that ends before reporting leaves end-of-file here, and the short read becomes
    // UINT32_MAX, the same result as when no child could be made.
    if (::read(report[0], &result_, sizeof result_) != sizeof result_) result_ = UINT32_MAX;
    ::close(report[0]);
}

// The hold pipe is closed before the wait, because the child ends only after seeing end-of-file
// there; the other order would hang. Resetting both fields makes a second call, such as the
// destructor's after Kill, do nothing.
void OtherProcess::Forget() {
    if (holdFd_ >= 0) {
        HoldEnds().erase(holdFd_);
        ::close(holdFd_);
        holdFd_ = -1;
    }
    if (pid_ > 0) {
        WaitForChild(pid_);
        pid_ = -1;
    }
}

void OtherProcess::Release() { Forget(); }

void OtherProcess::Kill() {
    // The signal goes before Forget closes the hold pipe, which would otherwise let the child
    // start its cleanup.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Forget();
}

pid_t StartInChild(const std::function<int()>& body) {
    const pid_t pid = Fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // Only the low eight bits reach the parent: a body that returns 256 looks like one that
    // returned 0.
    if (pid == 0) ::_exit(body());
    return pid;
}

int RunInChild(const std::function<int()>& body) { return WaitForChild(StartInChild(body)); }

std::string TextFromChild(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = StartInChild([&] {
        ::close(ends[0]);
        const std::string text = body();
        const ssize_t written = ::write(ends[1], text.data(), text.size());
        return written == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    ::close(ends[1]);
    std::string text;
    char chunk[512];
    // The pipe is drained before the child is waited for: a text larger than the pipe's buffer
    // would block the child's write, and the wait would never end.
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR);)
        if (got > 0) text.append(chunk, static_cast<size_t>(got));
    ::close(ends[0]);
    WaitForChild(pid);
    return text;
}

bool BecomeUser(uid_t uid, gid_t gid) {
    // The user is changed last, since giving up root also gives up the right to change groups.
    // Setting the saved ids too leaves no way back.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

}  // namespace testsupport

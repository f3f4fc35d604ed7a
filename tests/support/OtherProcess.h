// Runs an action in a forked child process that keeps what it opened until the
// parent releases it: the way to hold a file open in another process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace testsupport {

class OtherProcess {
public:
    // action runs in the child and returns a code (e.g. 0 or a last error),
    // which Result() reports to the parent. The child then waits, with what
    // it acquired still held, until Release() or destruction; then cleanup runs.
    OtherProcess(std::function<uint32_t()> action, std::function<void()> cleanup) {
        int report[2];
        int hold[2];
        if (pipe(report) != 0 || pipe(hold) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            close(hold[1]);
            uint32_t code = action();
            if (write(report[1], &code, sizeof code) != sizeof code) _exit(2);
            char byte;
            while (read(hold[0], &byte, 1) > 0) {
            }
            cleanup();
            _exit(0);
        }
        close(report[1]);
        close(hold[0]);
        holdFd_ = hold[1];
        if (read(report[0], &result_, sizeof result_) != sizeof result_) result_ = UINT32_MAX;
        close(report[0]);
    }
    ~OtherProcess() { Release(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    uint32_t Result() const { return result_; }

    // Lets the child clean up and end, and waits for it.
    void Release() {
        if (holdFd_ >= 0) {
            close(holdFd_);
            holdFd_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int holdFd_ = -1;
    uint32_t result_ = UINT32_MAX;
};

}  // namespace testsupport

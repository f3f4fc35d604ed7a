// Running part of a test in a forked child process: to hold something in
// another process until the test releases it (OtherProcess), or to do one
// thing there and end (RunInChild), for example as another user or under a
// limit that the test's own process must not take. Programs are run with
// RunProgram.h instead.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

class OtherProcess {
public:
    // How the child spends the time it is held: given the descriptor that
    // reads end-of-file once the parent releases it, returns then (or ends
    // the child). WaitForRelease only waits; a server serves meanwhile.
    using WhileHeld = std::function<void(int released)>;
    static void WaitForRelease(int released);

    // action runs in the child and returns a code (e.g. 0 or a last error),
    // which Result() reports to the parent. The child then spends the time
    // until Release() or destruction in whileHeld, with what it acquired
    // still held; then cleanup runs and the child ends.
    OtherProcess(std::function<uint32_t()> action, std::function<void()> cleanup,
                 WhileHeld whileHeld = WaitForRelease);
    ~OtherProcess() { Release(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    uint32_t Result() const { return result_; }

    // Lets the child clean up and end, and waits for it.
    void Release();
    // Ends the child at once (SIGKILL), with nothing cleaned up, and waits for it.
    void Kill();

private:
    void Forget();

    pid_t pid_ = -1;
    int holdFd_ = -1;
    uint32_t result_ = UINT32_MAX;
};

// Runs body in a forked child, which ends with what body returns as its exit
// status; does not wait for it (WaitFor in RunProgram.h does). Throws when it
// cannot fork.
pid_t StartInChild(const std::function<int()>& body);
// The same, waited for: the child's status as waitpid gives it (WIFEXITED,
// WEXITSTATUS, WIFSIGNALED, WTERMSIG).
int RunInChild(const std::function<int()>& body);
// The same for a body that says what it saw: the text it returns, passed
// back through a pipe.
std::string TextFromChild(const std::function<std::string()>& body);

// In a child: leaves every supplementary group and takes gid and uid for
// good. False when it cannot.
bool BecomeUser(uid_t uid, gid_t gid);

}  // namespace testsupport

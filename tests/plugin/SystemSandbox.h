// Running the real system from tests: a private sandbox of XDG folders and
// TMPDIR, the host started by hand or by activation, its pid found in its log,
// programs run with captured output, and every host left running stopped.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/PrivateEnvironment.h"

namespace systest {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal; -1 when killed at its time-out
    std::string out;
    std::string err;
};

class SystemSandbox {
public:
    // Makes the folders and points this process's environment (and so every
    // child's) at them. The old values come back in the destructor.
    SystemSandbox();
    // SIGTERM to every host that logged here, then the folders go.
    ~SystemSandbox();
    SystemSandbox(const SystemSandbox&) = delete;
    SystemSandbox& operator=(const SystemSandbox&) = delete;

    const std::string& Root() const { return env_.Root(); }
    std::string TempDir() const { return env_.TempDir(); }
    std::string RuntimeDir() const { return env_.RuntimeDir(); }
    std::string HostLog() const { return env_.StateDir() + "/pdfhost/pdfhost.log"; }
    // A new empty folder under the sandbox.
    std::string MakeFolder(const std::string& name) const;

    // Starts the build's pdfhost by hand (its own log on standard error, kept
    // in the sandbox) and waits until the plug-in's DDE service answers.
    // extraArgs go to pdfhost. Returns the host's pid.
    pid_t StartHost(const std::vector<std::string>& extraArgs = {});
    // The same with the host's command line in front of it, for example a
    // shell that sets a limit first and then runs the host with exec.
    pid_t StartHostUnder(const std::vector<std::string>& wrapper, const std::vector<std::string>& extraArgs = {});
    // SIGTERM to a host and waits for it; returns its exit status.
    int StopHost(pid_t pid);

    // A copy of the build's nvdriver in the sandbox, with a class registry of
    // its own beside it that registers the build's pdfhost with hostArgs (for
    // example a short idle time). Returns the copy's path.
    std::string SandboxDriver(const std::vector<std::string>& hostArgs);
    // A copy of nvdriver with an empty class registry beside it: no host is registered.
    std::string UnregisteredDriver();

    // The pids of the hosts that logged their start in the sandbox's host log,
    // in order.
    std::vector<pid_t> LoggedHosts() const;

private:
    testsupport::PrivateEnvironment env_{"nv-system-"};
    std::vector<pid_t> children_;
};

// Runs a program to its end, its output collected through files rather than
// pipes, so that a host it starts (which keeps its inherited output) does not
// hold the call up; standard input is /dev/null.
RunResult RunCommand(const std::vector<std::string>& args, int timeoutSeconds = 120);
// Starts a program in the background; its output goes to outFile.
pid_t Start(const std::vector<std::string>& args, const std::string& outFile);
// Waits up to timeoutSeconds for a process (a child or not) to end. Returns
// its exit status for a child, 0 for another process, -1 on time-out.
int WaitFor(pid_t pid, int timeoutSeconds);
bool IsRunning(pid_t pid);

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string BuildBin();
std::string FixtureMaker();

}  // namespace systest

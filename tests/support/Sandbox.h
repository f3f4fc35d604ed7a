// Running the real system from tests: a private sandbox of XDG folders and
// TMPDIR, in one of two roles. As a host's sandbox it points this process
// (and so every child) at its folders: the host is started by hand or by
// activation, its pid found in its log, and every host left running is
// stopped. As a driver's sandbox it gives its folders to the programs it runs
// only: the build's nvdriver run against a fake plug-in of the tests' own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/PrivateEnvironment.h"
#include "support/RunProgram.h"

namespace testsupport {

// How the fake plug-in of the driver's sandbox answers.
struct FakePluginOptions {
    std::string errorText;
    bool refuse = false;
    int holdMs = 0;
    // Each job n (from 1) waits, its file open, until the test writes n.go in
    // the plug-in's record folder (ReleaseJob(n) for the first plug-in);
    // n.paused there says it is waiting.
    bool pause = false;
};

class Sandbox {
public:
    enum class Role { kHost, kDriver };

    // Makes the folders. kHost points this process's environment (and so
    // every child's) at them; the old values come back in the destructor.
    // kDriver leaves this process's environment alone.
    // base: where the sandbox's folder is made (empty: the system's temporary folder).
    explicit Sandbox(Role role = Role::kHost, const std::string& base = "");
    // Stops the fake plug-in, ends every program it started that still runs,
    // SIGTERM to every host that logged here, then the folders go.
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Root() const { return env_.Root(); }
    std::string TempDir() const { return env_.TempDir(); }
    std::string RuntimeDir() const { return env_.RuntimeDir(); }
    std::string HostLog() const { return env_.StateDir() + "/pdfhost/pdfhost.log"; }
    // A new empty folder under the sandbox.
    std::string MakeFolder(const std::string& name) const;

    // Starts the build's pdfhost by hand (its own log on standard error, kept
    // in the sandbox) and waits until the plug-in's DDE service answers.
    // extraArgs go to pdfhost; without --workers among them the host gets
    // --workers 2. Returns the host's pid.
    pid_t StartHost(const std::vector<std::string>& extraArgs = {});
    // The same with the host's command line in front of it, for example a
    // shell that sets a limit first and then runs the host with exec.
    pid_t StartHostUnder(const std::vector<std::string>& wrapper,
                         const std::vector<std::string>& extraArgs = {});
    // SIGTERM to a host and waits for it; returns its exit status.
    int StopHost(pid_t pid);

    // Starts any program as StartProgram does (a host by hand, a driver in the
    // background) and owns it: whatever the test's outcome, the destructor
    // ends it if it still runs (SIGTERM, then SIGKILL). Wait for it with
    // WaitFor as usual.
    pid_t Start(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile = "",
                const ProgramOptions& options = {});

    // A copy of the build's nvdriver in the sandbox, with a class registry of
    // its own beside it that registers the build's pdfhost with hostArgs (for
    // example a short idle time). Returns the copy's path.
    std::string SandboxDriver(const std::vector<std::string>& hostArgs);
    // A copy of nvdriver with an empty class registry beside it: no host is registered.
    std::string UnregisteredDriver();

    // The pids of the hosts that logged their start in the sandbox's host log,
    // in order.
    std::vector<pid_t> LoggedHosts() const;

    // The driver's role.
    // Points this process itself at the sandbox until RestoreEnvironment (or
    // the end), for tests that run the driver's code in-process.
    void ApplyEnvironment() { env_.Apply(); }
    void RestoreEnvironment() { env_.Restore(); }
    // One more variable in the driver's environment, for example LD_PRELOAD.
    void SetDriverVariable(const std::string& name, const std::string& value) {
        driverVariables_.emplace_back(name, value);
    }
    // Moves the runtime folder of the driver and the fake plug-in (and so
    // the folder of the job files, TempDir()) elsewhere, before either starts.
    void UseRuntimeDir(const std::string& path) { env_.UseRuntimeDir(path); }
    // Where the fake plug-in records the jobs it saw.
    std::string RecordDir() const { return Root() + "/record"; }
    // A folder for the test's own files (the tree to walk, log files).
    std::string WorkDir() const { return Root() + "/files"; }

    // Runs nvdriver with the arguments (argv[0] is its full path). The program
    // is a copy of the build's nvdriver in the sandbox, so that the class
    // registry beside the build's programs is not found: the run never starts
    // a real host, whatever the build has registered.
    ProgramResult RunDriver(const std::vector<std::string>& args) const;
    // The same, run in another current folder.
    ProgramResult RunDriverIn(const std::string& workingDir, const std::vector<std::string>& args) const;
    // Starts the same driver without waiting for it; its output goes to
    // Root()/<name>.out and <name>.err.
    pid_t StartDriver(const std::vector<std::string>& args, const std::string& name = "started");
    // The same with its standard error, the log, on logFd of this process.
    pid_t StartDriverLoggingTo(const std::vector<std::string>& args, int logFd);
    // The same with the build's own nvdriver, for runs that must start nothing at all.
    ProgramResult RunBuildDriver(const std::vector<std::string>& args) const;

    // Starts the fake plug-in and waits until its service is registered.
    void StartPlugin(const FakePluginOptions& options = {});
    // Starts count more fake plug-ins beside it, further servers of the same
    // service; the nth (from 1) records its jobs in MoreRecordDir(n).
    void StartMorePlugins(int count, const FakePluginOptions& options = {});
    std::string MoreRecordDir(int n) const { return RecordDir() + "/more" + std::to_string(n); }
    // Stops every fake plug-in.
    void StopPlugin();
    // Lets the fake plug-in answer job n (from 1), held with pause.
    void ReleaseJob(int n) const;

    // The commands and blocks the fake plug-in recorded, in job order.
    std::vector<std::string> RecordedCommands() const;
    std::vector<std::string> RecordedBlocks() const;
    // The commands that the plug-in recording in dir recorded.
    std::vector<std::string> RecordedCommandsIn(const std::string& dir) const;

private:
    // The driver's options: the sandbox's environment, its TMPDIR as set.
    ProgramOptions DriverOptions(const std::string& workingDir = "") const;
    std::string DriverCopy() const;
    ProgramResult Run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDir = "") const;
    pid_t LaunchPlugin(const FakePluginOptions& options, const std::string& recordDir,
                       const std::string& name);

    PrivateEnvironment env_;
    std::vector<pid_t> children_;
    std::vector<pid_t> owned_;
    pid_t plugin_ = -1;
    std::vector<pid_t> morePlugins_;
    PrivateEnvironment::Variables driverVariables_;
};

std::string BuildBin();

// The pid in the first "pdfhost[PID]" of a host log's text, -1 when none.
pid_t HostPidFromLog(const std::string& log);
// The pids of the log's lines that hold what, in order.
std::vector<pid_t> LoggedPids(const std::string& log, const std::string& what);
// The pids of the pool's workers that logged their start, in order.
std::vector<pid_t> LoggedWorkers(const std::string& log);
std::string FixtureMaker();

}  // namespace testsupport

/*
 * Starts hosts, drivers and fake plug-ins in the folders of a PrivateEnvironment and stops them
 * again. Hosts started by hand are kept in children_, programs from Start in owned_, and fake
 * plug-ins in plugin_ and morePlugins_; hosts started by activation are known only by the pids in
 * the host log. Driver runs take their environment from DriverOptions and are judged by exit
 * status, output files and what the fake plug-in left in its record folder. The destructor works
 * through the lists first and the log last, while the folders still exist.
 */
#include "support/Sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/DdeJobClient.h"
#include "support/Deadline.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Ends a child of this process unless it has ended already (and may have
// been waited for, its pid free for another process).
void End(pid_t pid) {
    // Zero means a child that is still running, the one case in which the pid surely still belongs
    // to it.
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;  // ended now, or waited for before
    ::kill(pid, SIGTERM);
    if (WaitFor(pid, 20) == -1) {
        ::kill(pid, SIGKILL);
        WaitFor(pid, 5);
    }
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

std::string BuildBin() { return NV_BIN_DIR; }
std::string FixtureMaker() { return std::string(NV_TEST_BIN_DIR) + "/nv_make_fixtures"; }

Sandbox::Sandbox(Role role, const std::string& base)
    : env_(role == Role::kHost ? "nv-system-" : "nvdriver-test-", base) {
    if (role == Role::kHost) {
        env_.Apply();
        return;
    }
    // Made only for the driver's role. StartMorePlugins puts its folders inside RecordDir with
    // create_directory, which makes no missing parents.
    for (const std::string& folder : {RecordDir(), WorkDir()}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
}

Sandbox::~Sandbox() {
    StopPlugin();
    while (!children_.empty()) StopHost(children_.front());  // StopHost takes it off the list
    // A test may have waited for some of these already; End checks for that before it sends a
    // signal.
    for (pid_t pid : owned_) End(pid);
    // The log is read after the drivers have ended, so that a host one of them started late is
    // found too. The log is still there because env_ is destroyed after this body.
    for (pid_t pid : LoggedHosts())
        if (IsRunning(pid)) {
            ::kill(pid, SIGTERM);
            WaitFor(pid, 20);
        }
}

std::string Sandbox::MakeFolder(const std::string& name) const {
    std::string path = Root() + "/" + name;
    fs::create_directories(path);
    return path;
}

pid_t Sandbox::StartHost(const std::vector<std::string>& extraArgs) { return StartHostUnder({}, extraArgs); }

// The returned pid is that of the wrapper when there is one, so the wrapper must run the host with
// exec for signals and waits to reach the host itself. The defaults go in front of extraArgs:
// {"--workers", "4"} gives pdfhost --recycle-mb 1048576 --workers 4. An option is recognised only
// as an argument of its own, so "--workers=4" would not keep the default out.
pid_t Sandbox::StartHostUnder(const std::vector<std::string>& wrapper,
                              const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = wrapper;
    args.push_back(BuildBin() + "/pdfhost");
    // A host with one worker unless the test asks for a pool of its own size,
    // as the build tree's class registration starts it.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--workers") == extraArgs.end())
        args.insert(args.end(), {"--workers", "2"});
    // Its workers are not recycled for their size unless the test asks: a
    // sanitized build's processes are large, and a worker that starts anew
    // clears job files that no driver holds, as the test's own are.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--recycle-mb") == extraArgs.end())
        args.insert(args.end(), {"--recycle-mb", "1048576"});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::string log = Root() + "/host-" + std::to_string(children_.size()) + ".log";
    pid_t pid = StartProgram(args, log);
    // Listed before the wait below, so that the destructor also stops a host that runs but never
    // answers.
    children_.push_back(pid);
    DdeJobClient client;
    // The second condition ends the wait early when the host has died, and the failure then
    // carries its log.
    if (WaitUntil([&] { return client.Connect("control"); }, [&] { return !IsRunning(pid); })) return pid;
    Fail("the host did not offer the DDE service: " + ReadFile(log));
}

pid_t Sandbox::Start(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                     const ProgramOptions& options) {
    const pid_t pid = StartProgram(argv, outFile, errFile, options);
    owned_.push_back(pid);
    return pid;
}

// The pid leaves the list before the signal, so the destructor does not stop the host again; a pid
// that was never listed is stopped all the same. A host that outlasts the 20 seconds is killed and
// gives 137 (128 + 9).
int Sandbox::StopHost(pid_t pid) {
    for (auto it = children_.begin(); it != children_.end(); ++it)
        if (*it == pid) {
            children_.erase(it);
            break;
        }
    ::kill(pid, SIGTERM);
    int status = WaitFor(pid, 20);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        status = WaitFor(pid, 5);
    }
    return status;
}

// Rebuilds the build tree's layout under prefix, with bin and share side by side, and appends to
// the build's own class entry. Each argument gets a line of its own: {"--workers", "4"} adds
// "arg=--workers" and "arg=4".
std::string Sandbox::SandboxDriver(const std::vector<std::string>& hostArgs) {
    fs::create_directories(Root() + "/prefix/bin");
    fs::create_directories(Root() + "/prefix/share/ole/classes");
    std::string driver = Root() + "/prefix/bin/nvdriver";
    fs::copy_file(BuildBin() + "/nvdriver", driver, fs::copy_options::overwrite_existing);
    std::string entry = ReadFile(BuildBin() + "/../share/ole/classes/acroexch.app");
    for (const std::string& arg : hostArgs) entry += "arg=" + arg + "\n";
    std::string file = Root() + "/prefix/share/ole/classes/acroexch.app";
    WriteFile(file, entry);
    ::chmod(file.c_str(), 0644);
    return driver;
}

// Uses the same prefix as SandboxDriver, so a later call of either one changes the registration
// for the path that the other returned.
std::string Sandbox::UnregisteredDriver() {
    std::string driver = SandboxDriver({});
    fs::remove(Root() + "/prefix/share/ole/classes/acroexch.app");
    return driver;
}

pid_t HostPidFromLog(const std::string& log) {
    const std::size_t at = log.find("pdfhost[");
    if (at == std::string::npos) return -1;
    // The 8 is the length of "pdfhost[", and atol stops at the bracket: "pdfhost[4711]" gives
    // 4711.
    return static_cast<pid_t>(std::atol(log.c_str() + at + 8));
}

std::vector<pid_t> LoggedPids(const std::string& log, const std::string& what) {
    std::vector<pid_t> pids;
    for (const std::string& line : Lines(log)) {
        if (line.find(what) == std::string::npos) continue;
        const pid_t pid = HostPidFromLog(line);
        // Lines without a pid are left out, so -1 never enters the list. Callers pass these pids
        // to kill, where -1 means every process that may be signalled.
        if (pid != -1) pids.push_back(pid);
    }
    return pids;
}

std::vector<pid_t> LoggedWorkers(const std::string& log) { return LoggedPids(log, "pdfhost worker started"); }

// A worker's line is not matched, because there "worker" stands between "pdfhost" and "started".
std::vector<pid_t> Sandbox::LoggedHosts() const { return LoggedPids(ReadFile(HostLog()), "pdfhost started"); }

ProgramOptions Sandbox::DriverOptions(const std::string& workingDir) const {
    ProgramOptions options;
    // Built anew for each run, so SetDriverVariable affects only drivers started after it.
    options.environment = env_.ChildEnvironment(driverVariables_);
    options.workingDir = workingDir;
    return options;
}

ProgramResult Sandbox::RunBuildDriver(const std::vector<std::string>& args) const {
    return Run(BuildBin() + "/nvdriver", args);
}

ProgramResult Sandbox::RunDriver(const std::vector<std::string>& args) const {
    return Run(DriverCopy(), args);
}

ProgramResult Sandbox::RunDriverIn(const std::string& workingDir,
                                   const std::vector<std::string>& args) const {
    return Run(DriverCopy(), args, workingDir);
}

// Drivers that run at the same time need different names, or they write to the same two files.
pid_t Sandbox::StartDriver(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> argv{DriverCopy()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Start(argv, Root() + "/" + name + ".out", Root() + "/" + name + ".err", DriverOptions());
}

pid_t Sandbox::StartDriverLoggingTo(const std::vector<std::string>& args, int logFd) {
    std::vector<std::string> argv{DriverCopy()};
    argv.insert(argv.end(), args.begin(), args.end());
    return StartProgramOn(argv, -1, logFd, DriverOptions());
}

// Copied at the first use and then reused. It lies in bin, not in SandboxDriver's prefix/bin, so a
// class registered there is not beside this copy.
std::string Sandbox::DriverCopy() const {
    const std::string program = Root() + "/bin/nvdriver";
    if (!Exists(program)) {
        fs::create_directory(Root() + "/bin");
        fs::copy_file(BuildBin() + "/nvdriver", program);
    }
    return program;
}

ProgramResult Sandbox::Run(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workingDir) const {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string outFile = Root() + "/driver.out";
    const std::string errFile = Root() + "/driver.err";
    // Output goes to files, so a process that outlives the driver and keeps its output open cannot
    // delay the result. The file names are fixed, so runs in one sandbox must follow one another.
    const pid_t pid = StartProgram(argv, outFile, errFile, DriverOptions(workingDir));
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ProgramResult result;
    // A driver ended by a signal gives 128 plus its number, for example 139 for SIGSEGV (11).
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = ReadFile(outFile);
    result.err = ReadFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

void Sandbox::StartPlugin(const FakePluginOptions& options) {
    // This stops the additional plug-ins as well, so StartMorePlugins has to come after
    // StartPlugin.
    StopPlugin();
    plugin_ = LaunchPlugin(options, RecordDir(), "plugin");
}

void Sandbox::StartMorePlugins(int count, const FakePluginOptions& options) {
    for (int i = 0; i < count; ++i) {
        // The count goes on over several calls. The first additional plug-in has n = 1 and records
        // in more1, but its files are named plugin2, as the main one is plugin.
        const int n = static_cast<int>(morePlugins_.size()) + 1;
        fs::create_directory(MoreRecordDir(n));
        morePlugins_.push_back(LaunchPlugin(options, MoreRecordDir(n), "plugin" + std::to_string(n + 1)));
    }
}

pid_t Sandbox::LaunchPlugin(const FakePluginOptions& options, const std::string& recordDir,
                            const std::string& name) {
    const std::string program = std::string(NV_TEST_BIN_DIR) + "/driver_fake_plugin";
    const std::string ready = Root() + "/" + name + ".ready";
    // A ready file left by an earlier plug-in of the same name would end the wait below before the
    // new one is up.
    fs::remove(ready);
    std::vector<std::string> argv{program, "--ready", ready, "--record", recordDir};
    if (!options.errorText.empty()) argv.insert(argv.end(), {"--error", options.errorText});
    if (options.refuse) argv.push_back("--refuse");
    if (options.holdMs > 0) argv.insert(argv.end(), {"--hold", std::to_string(options.holdMs)});
    if (options.pause) argv.push_back("--pause");
    ProgramOptions pluginOptions;
    // The driver's additional variables are not passed on, so an LD_PRELOAD meant for the driver
    // does not reach the plug-in.
    pluginOptions.environment = env_.ChildEnvironment();
    const pid_t pid =
        StartProgram(argv, Root() + "/" + name + ".out", Root() + "/" + name + ".err", pluginOptions);

    // Remembers that hasExited has already collected the child: its pid may then be reused and
    // must be neither signalled nor waited for again.
    bool exited = false;
    const auto hasExited = [&] {
        exited = ::waitpid(pid, nullptr, WNOHANG) == pid;
        return exited;
    };
    if (!WaitUntil([&] { return Exists(ready); }, hasExited)) {
        if (exited) Fail("fake plug-in exited: " + ReadFile(Root() + "/" + name + ".err"));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        Fail("fake plug-in did not start: " + ReadFile(Root() + "/" + name + ".err"));
    }
    return pid;
}

void Sandbox::ReleaseJob(int n) const { WriteFile(RecordDir() + "/" + std::to_string(n) + ".go", ""); }

// The additional plug-ins are stopped even when there is no main one. Clearing the list and
// resetting plugin_ lets the destructor call this again without signalling old pids.
void Sandbox::StopPlugin() {
    for (pid_t pid : morePlugins_) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    morePlugins_.clear();
    if (plugin_ <= 0) return;
    ::kill(plugin_, SIGTERM);
    ::waitpid(plugin_, nullptr, 0);
    plugin_ = -1;
}

namespace {

// The .cmd files set the count, from 1 up to the first missing number. A job without the wanted
// file gives an empty string, so item n - 1 still belongs to job n: with 1.cmd, 2.cmd and only
// 2.blk, the blocks are "" and the content of 2.blk.
std::vector<std::string> Recorded(const std::string& dir, const std::string& extension) {
    std::vector<std::string> items;
    for (int n = 1; Exists(dir + "/" + std::to_string(n) + ".cmd"); ++n) {
        std::string path = dir + "/" + std::to_string(n) + extension;
        items.push_back(Exists(path) ? ReadFile(path) : std::string());
    }
    return items;
}

}  // namespace

std::vector<std::string> Sandbox::RecordedCommands() const { return Recorded(RecordDir(), ".cmd"); }
std::vector<std::string> Sandbox::RecordedBlocks() const { return Recorded(RecordDir(), ".blk"); }
std::vector<std::string> Sandbox::RecordedCommandsIn(const std::string& dir) const {
    return Recorded(dir, ".cmd");
}

}  // namespace testsupport

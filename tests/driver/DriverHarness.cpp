#include "DriverHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& outFile, const std::string& errFile,
            const std::string& workingDir = "") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

Sandbox::Sandbox() {
    for (const std::string& folder : {RecordDir(), WorkDir()}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
}

Sandbox::~Sandbox() { StopPlugin(); }

std::vector<std::string> Sandbox::Environment(const std::string& tempDir) const {
    return env_.ChildEnvironment({{"TMPDIR", tempDir}});
}

DriverResult Sandbox::RunBuildDriver(const std::vector<std::string>& args) const {
    return Run(std::string(NV_BIN_DIR) + "/nvdriver", args);
}

DriverResult Sandbox::RunDriver(const std::vector<std::string>& args) const {
    return Run(SandboxDriver(), args);
}

pid_t Sandbox::StartDriver(const std::vector<std::string>& args, const std::string& name) {
    const std::string program = SandboxDriver();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(program, argv, Environment(driverTemp_.empty() ? TempDir() : driverTemp_),
                 Root() + "/" + name + ".out", Root() + "/" + name + ".err");
}

std::string Sandbox::SandboxDriver() const {
    const std::string program = Root() + "/bin/nvdriver";
    if (!Exists(program)) {
        fs::create_directory(Root() + "/bin");
        fs::copy_file(std::string(NV_BIN_DIR) + "/nvdriver", program);
    }
    return program;
}

DriverResult Sandbox::RunDriverIn(const std::string& workingDir, const std::vector<std::string>& args) const {
    return Run(SandboxDriver(), args, workingDir);
}

DriverResult Sandbox::Run(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDir) const {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string outFile = Root() + "/driver.out";
    const std::string errFile = Root() + "/driver.err";
    pid_t pid = Spawn(program, argv, Environment(driverTemp_.empty() ? TempDir() : driverTemp_), outFile,
                      errFile, workingDir);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    DriverResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = ReadFile(outFile);
    result.err = ReadFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

void Sandbox::StartPlugin(const FakePluginOptions& options) {
    StopPlugin();
    const std::string program = std::string(NV_TEST_BIN_DIR) + "/driver_fake_plugin";
    const std::string ready = Root() + "/plugin.ready";
    fs::remove(ready);
    std::vector<std::string> argv{program, "--ready", ready, "--record", RecordDir()};
    if (!options.errorText.empty()) argv.insert(argv.end(), {"--error", options.errorText});
    if (options.refuse) argv.push_back("--refuse");
    if (options.holdMs > 0) argv.insert(argv.end(), {"--hold", std::to_string(options.holdMs)});
    plugin_ = Spawn(program, argv, Environment(TempDir()), Root() + "/plugin.out", Root() + "/plugin.err");

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(ready)) {
        int wstatus = 0;
        if (waitpid(plugin_, &wstatus, WNOHANG) == plugin_) {
            plugin_ = -1;
            throw std::runtime_error("fake plug-in exited: " + ReadFile(Root() + "/plugin.err"));
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("fake plug-in did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Sandbox::StopPlugin() {
    if (plugin_ <= 0) return;
    kill(plugin_, SIGTERM);
    waitpid(plugin_, nullptr, 0);
    plugin_ = -1;
}

namespace {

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

void MakeDirs(const std::string& path) { fs::create_directories(path); }

bool Exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

RunLog ParseLog(const std::string& text) {
    RunLog log;
    std::vector<std::string> lines = Lines(text);
    size_t i = 0;
    if (i < lines.size() && lines[i] == "Error: cannot launch Acrobat") {
        log.launchError = true;
        ++i;
    }
    if (i < lines.size() && lines[i].rfind("Start at: ", 0) == 0) {
        log.started = true;
        ++i;
    }
    size_t end = lines.size();
    if (end > i && lines[end - 1].rfind("Finish at: ", 0) == 0) {
        log.finished = true;
        --end;
    }
    log.body.assign(lines.begin() + static_cast<std::ptrdiff_t>(i),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
    return log;
}

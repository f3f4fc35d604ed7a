#include "support/Sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/DdeJobClient.h"

namespace fs = std::filesystem;

namespace systest {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

std::string BuildBin() { return NV_BIN_DIR; }
std::string FixtureMaker() { return std::string(NV_TEST_BIN_DIR) + "/nv_make_fixtures"; }

SystemSandbox::SystemSandbox() { env_.Apply(); }

SystemSandbox::~SystemSandbox() {
    while (!children_.empty()) StopHost(children_.front());  // StopHost takes it off the list
    for (pid_t pid : LoggedHosts())
        if (IsRunning(pid)) {
            ::kill(pid, SIGTERM);
            WaitFor(pid, 20);
        }
}

std::string SystemSandbox::MakeFolder(const std::string& name) const {
    std::string path = Root() + "/" + name;
    fs::create_directories(path);
    return path;
}

pid_t SystemSandbox::StartHost(const std::vector<std::string>& extraArgs) { return StartHostUnder({}, extraArgs); }

pid_t SystemSandbox::StartHostUnder(const std::vector<std::string>& wrapper, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = wrapper;
    args.push_back(BuildBin() + "/pdfhost");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::string log = Root() + "/host-" + std::to_string(children_.size()) + ".log";
    pid_t pid = Start(args, log);
    children_.push_back(pid);
    DdeJobClient client;
    for (int i = 0; i < 200; ++i) {
        if (client.Connect("control")) return pid;
        if (!IsRunning(pid)) break;
        Sleep(50);
    }
    Fail("the host did not offer the DDE service: " + ReadFile(log));
}

int SystemSandbox::StopHost(pid_t pid) {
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

std::string SystemSandbox::SandboxDriver(const std::vector<std::string>& hostArgs) {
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

std::string SystemSandbox::UnregisteredDriver() {
    std::string driver = SandboxDriver({});
    fs::remove(Root() + "/prefix/share/ole/classes/acroexch.app");
    return driver;
}

std::vector<pid_t> SystemSandbox::LoggedHosts() const {
    std::vector<pid_t> pids;
    for (const std::string& line : Lines(ReadFile(HostLog()))) {
        if (line.find("pdfhost started") == std::string::npos) continue;
        std::size_t open = line.find("pdfhost[");
        if (open != std::string::npos) pids.push_back(static_cast<pid_t>(std::atol(line.c_str() + open + 8)));
    }
    return pids;
}

pid_t Start(const std::vector<std::string>& args, const std::string& outFile) {
    pid_t pid = ::fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

RunResult RunCommand(const std::vector<std::string>& args, int timeoutSeconds) {
    static int counter = 0;
    std::string base = (fs::temp_directory_path() / ("nv-run-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter++)))
                           .string();
    RunResult result;
    pid_t pid = ::fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        int out = ::open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (args[0].find('/') != std::string::npos)
            ::execv(argv[0], argv.data());
        else
            ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    result.status = WaitFor(pid, timeoutSeconds);
    if (result.status == -1) {
        ::kill(pid, SIGKILL);
        WaitFor(pid, 5);
        result.status = -1;
    }
    result.out = ReadFile(base + ".out");
    result.err = ReadFile(base + ".err");
    fs::remove(base + ".out");
    fs::remove(base + ".err");
    return result;
}

int WaitFor(pid_t pid, int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 && !IsRunning(pid)) return 0;  // not our child, and gone
        Sleep(20);
    }
    return -1;
}

bool IsRunning(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    // A zombie has ended; only its parent's wait is missing.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

}  // namespace systest

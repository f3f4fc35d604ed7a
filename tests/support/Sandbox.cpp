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

namespace testsupport {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

std::string BuildBin() { return NV_BIN_DIR; }
std::string FixtureMaker() { return std::string(NV_TEST_BIN_DIR) + "/nv_make_fixtures"; }

Sandbox::Sandbox() { env_.Apply(); }

Sandbox::~Sandbox() {
    while (!children_.empty()) StopHost(children_.front());  // StopHost takes it off the list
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

pid_t Sandbox::StartHostUnder(const std::vector<std::string>& wrapper, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = wrapper;
    args.push_back(BuildBin() + "/pdfhost");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::string log = Root() + "/host-" + std::to_string(children_.size()) + ".log";
    pid_t pid = StartProgram(args, log);
    children_.push_back(pid);
    DdeJobClient client;
    for (int i = 0; i < 200; ++i) {
        if (client.Connect("control")) return pid;
        if (!IsRunning(pid)) break;
        Sleep(50);
    }
    Fail("the host did not offer the DDE service: " + ReadFile(log));
}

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

std::string Sandbox::UnregisteredDriver() {
    std::string driver = SandboxDriver({});
    fs::remove(Root() + "/prefix/share/ole/classes/acroexch.app");
    return driver;
}

std::vector<pid_t> Sandbox::LoggedHosts() const {
    std::vector<pid_t> pids;
    for (const std::string& line : Lines(ReadFile(HostLog()))) {
        if (line.find("pdfhost started") == std::string::npos) continue;
        std::size_t open = line.find("pdfhost[");
        if (open != std::string::npos) pids.push_back(static_cast<pid_t>(std::atol(line.c_str() + open + 8)));
    }
    return pids;
}

}  // namespace testsupport

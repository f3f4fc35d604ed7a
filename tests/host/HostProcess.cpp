#include "HostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/RunProgram.h"

namespace nvtest {

namespace {

std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

std::string Sandbox::MakeFolder(const std::string& name) const {
    std::string path = Root() + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

RunResult RunProgram(const std::vector<std::string>& args, int timeoutSeconds) {
    return testsupport::RunProgram(args, timeoutSeconds);
}

pid_t Start(const std::vector<std::string>& args, const std::string& errFile) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) dup2(null, 1);
        std::vector<char*> argv = Argv(args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int WaitFor(pid_t pid, int timeoutSeconds, bool notChild) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (notChild) {
            if (kill(pid, 0) != 0) return 0;
        } else {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) return StatusOf(raw);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

bool WaitForText(const std::string& path, const std::string& text, int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

pid_t HostPidFromLog(const std::string& log) {
    std::size_t at = log.find("pdfhost[");
    if (at == std::string::npos) return -1;
    return static_cast<pid_t>(std::atol(log.c_str() + at + 8));
}

std::string PdfHost() { return std::string(NV_BIN_DIR) + "/pdfhost"; }
std::string PluginsFolder() { return std::string(NV_BIN_DIR) + "/../lib/pdfhost/plug_ins"; }
std::string ProbeFolder() { return NV_PROBE_DIR; }

std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) lines.push_back(line);
    return lines;
}

}  // namespace nvtest

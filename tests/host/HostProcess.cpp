#include "HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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

Sandbox::Sandbox() {
    std::string base = (std::filesystem::temp_directory_path() / "nvhost-test-XXXXXX").string();
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    root_ = mkdtemp(name.data());
    for (const char* sub : {"runtime", "data", "state", "tmp"}) std::filesystem::create_directory(root_ + "/" + sub);
    std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all);
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_STATE_HOME", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        saved_.emplace_back(variable, value != nullptr ? value : std::string(1, '\0'));
    }
    setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
}

Sandbox::~Sandbox() {
    for (const auto& [name, value] : saved_) {
        if (value == std::string(1, '\0'))
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string Sandbox::MakeFolder(const std::string& name) const {
    std::string path = root_ + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

RunResult RunProgram(const std::vector<std::string>& args, int timeoutSeconds) {
    int outPipe[2], errPipe[2];
    RunResult result;
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        std::vector<char*> argv = Argv(args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = StatusOf(raw);
    return result;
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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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

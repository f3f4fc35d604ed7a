#include "WorkerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "HostLog.h"
#include "loop/ChildSignals.h"
#include "ole/OleConstants.h"

extern char** environ;

namespace host {

namespace {

// Only async-signal-safe calls from here on.
[[noreturn]] void RunWorker(pid_t host, int link, int null, int log, char* const* argv, char* const* envp) {
    // The backstop for a host that ends without closing the link: SIGTERM,
    // which the worker's loop takes as a quit after the job it runs.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != host) ::_exit(126);
    platform::ResetSignalsForExec();

    if (log != STDERR_FILENO && ::dup2(log, STDERR_FILENO) < 0) ::_exit(126);
    if (::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0) ::_exit(126);
    if (link == kWorkerLinkFd) {
        ::fcntl(link, F_SETFD, 0);
    } else if (::dup2(link, kWorkerLinkFd) < 0) {
        ::_exit(126);
    }
    ::syscall(SYS_close_range, kWorkerLinkFd + 1, ~0U, 0);
    // The very executable that runs here, even if its file was replaced since.
    ::execve("/proc/self/exe", argv, envp);
    ::_exit(127);
}

}  // namespace

std::string OwnExecutable() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

pid_t StartWorkerProcess(const std::vector<std::string>& args, int* link) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> argCopy = args;
    std::vector<char*> argv;
    for (std::string& arg : argCopy) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // The activation's ready pipe is this host's alone.
    const std::string ready = std::string(platform::kReadyFdVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, ready.c_str(), ready.size()) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& var : env) envp.push_back(&var[0]);
    envp.push_back(nullptr);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        int saved = errno;
        ::close(pair[0]);
        ::close(pair[1]);
        errno = saved;
        return -1;
    }
    const pid_t host = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) RunWorker(host, pair[1], null, HostLog::Descriptor(), argv.data(), envp.data());
    int saved = errno;
    ::close(pair[1]);
    ::close(null);
    if (pid < 0) {
        ::close(pair[0]);
        errno = saved;
        return -1;
    }
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    *link = pair[0];
    return pid;
}

}  // namespace host

#include "ServerStarter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "OleConstants.h"
#include "loop/ChildSignals.h"
#include "loop/Deadline.h"
#include "loop/ReadyWait.h"

extern char** environ;

namespace platform {

namespace {

// The descriptor number the server finds its ready pipe on.
constexpr int kServerReadyFd = 3;

// The server is a process of its own, not part of the client: a soft limit
// that the client's run lowered (ulimit -S -f, say) is raised to its hard
// limit again. The core size is left as it is: the server holds passwords,
// and a client that forbids core files forbids them for it too.
void RaiseSoftLimits() {
    for (int number = 0; number < RLIM_NLIMITS; ++number) {
        const auto resource = static_cast<__rlimit_resource_t>(number);
        if (resource == RLIMIT_CORE) continue;
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == limit.rlim_max) continue;
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(resource, &limit);
    }
}

// Only async-signal-safe calls from here on: the caller may have other threads.
[[noreturn]] void RunServer(int readyFd, char* const* argv, char* const* envp) {
    if (::setsid() < 0) ::_exit(126);
    // A second fork: the server is no session leader (it can never get a
    // controlling terminal) and is not our child (it is reaped by the system).
    pid_t pid = ::fork();
    if (pid < 0) ::_exit(126);
    if (pid > 0) ::_exit(0);

    platform::ResetSignalsForExec();
    RaiseSoftLimits();

    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) ::_exit(126);
    if (readyFd == kServerReadyFd) {
        ::fcntl(readyFd, F_SETFD, 0);
    } else if (::dup2(readyFd, kServerReadyFd) < 0) {
        ::_exit(126);
    }
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(null, fd) < 0) ::_exit(126);
    ::syscall(SYS_close_range, kServerReadyFd + 1, ~0U, 0);
    if (::chdir("/") != 0) ::_exit(126);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

}  // namespace

HRESULT ServerStarter::Start(const ClassEntry& entry, int timeoutMs) {
    if (entry.server.empty() || entry.server[0] != '/' || ::access(entry.server.c_str(), X_OK) != 0)
        return CO_E_SERVER_EXEC_FAILURE;

    // Everything the child needs is built before the fork.
    std::vector<std::string> args;
    args.push_back(entry.server);
    args.insert(args.end(), entry.args.begin(), entry.args.end());
    args.push_back("-Embedding");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    const std::string prefix = std::string(kReadyFdVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
    env.push_back(prefix + std::to_string(kServerReadyFd));
    std::vector<char*> envp;
    for (std::string& var : env) envp.push_back(&var[0]);
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return CO_E_SERVER_EXEC_FAILURE;

    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        RunServer(pipeFds[1], argv.data(), envp.data());
    }
    ::close(pipeFds[1]);
    // The intermediate child exits at once; reaping it leaves no zombie. Its
    // process id names the server's process group.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;

    bool ready = false;
    ReadyWaitEnd end = ReadyWaitEnd::kAllSettled;
    if (forked)
        end = WaitForReady({pipeFds[0]}, Deadline::In(timeoutMs), [&](std::size_t) {
            char byte = 0;
            ssize_t n;
            do {
                n = ::read(pipeFds[0], &byte, 1);
            } while (n < 0 && errno == EINTR);
            ready = n == 1;  // 0: every write end closed, the server exited (or exec failed)
            return true;
        });
    ::close(pipeFds[0]);
    if (!ready) {
        // A server that is still starting after the bound (or when the wait
        // failed) is of no use to anyone.
        if (end != ReadyWaitEnd::kAllSettled) ::kill(-child, SIGKILL);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    return S_OK;
}

}  // namespace platform

/*
 * Forks a child on a new pseudo-terminal and gathers its output through the master side. Wait()
 * and Output() both read through Drain(), which appends to output_. While status_ is -1 the child
 * has not been reaped, so Wait() may still poll it and the destructor must kill and reap it.
 */
#include "support/TerminalProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testsupport {

TerminalProgram::TerminalProgram(const std::vector<std::string>& argv) {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setsid();
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        // If the slave itself is descriptor 1 or 2, closing it would close the program's output.
        if (slave > 2) ::close(slave);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(slave);
}

TerminalProgram::~TerminalProgram() {
    if (status_ == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

const std::string& TerminalProgram::Output() {
    Drain(0);
    return output_;
}

void TerminalProgram::Drain(int timeoutMs) {
    pollfd pfd{master_, POLLIN, 0};
    // Only the first poll waits up to timeoutMs; after a read it drops to 0, so the loop takes
    // what is ready and returns.
    while (::poll(&pfd, 1, timeoutMs) > 0) {
        char buffer[4096];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return;  // EIO: the program and everything it started closed the terminal
        output_.append(buffer, static_cast<size_t>(n));
        timeoutMs = 0;
    }
}

int TerminalProgram::Wait(int timeoutSeconds) {
    if (status_ != -1) return status_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Paces the loop, and reading here keeps a program with much output from blocking on a
        // full terminal.
        Drain(50);
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            Drain(0);
            // Kept because a child can be reaped only once; death by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
    }
    return -1;
}

}  // namespace testsupport

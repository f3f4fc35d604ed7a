// A program run with its standard output and error on a new pseudo-terminal,
// as on a user's console, and what it wrote there collected.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class TerminalProgram {
public:
    // Starts argv[0] (a path) with standard input /dev/null. Throws when it cannot.
    explicit TerminalProgram(const std::vector<std::string>& argv);
    // Kills the program if it still runs.
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // What the program wrote so far (the terminal turns "\n" into "\r\n").
    const std::string& Output();
    // Waits up to timeoutSeconds for the program's end, collecting its output.
    // Returns its exit status, 128 + signal, or -1 on time-out.
    int Wait(int timeoutSeconds);

private:
    void Drain(int timeoutMs);

    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    std::string output_;
};

}  // namespace testsupport

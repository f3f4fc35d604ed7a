// Running programs from tests: to their end with what they printed collected,
// or started in the background and waited for. The program is found on PATH
// unless its name has a slash; no shell is involved; standard input is
// /dev/null unless the options give another.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int status = -1;  // exit status, or 128 + signal; -1 when killed at its time-out
    std::string out;  // standard output
    std::string err;  // standard error
};

struct ProgramOptions {
    // How the output is collected. Pipes, unless the program starts another
    // that keeps its inherited output (a host started by activation): then
    // files, so that the call does not wait for that one too.
    enum class Capture { kPipes, kFiles };
    Capture capture = Capture::kPipes;
    // A program still running then is killed (SIGKILL); what it printed
    // until then is kept. 0: no limit.
    int timeoutSeconds = 0;
    // "NAME=value" entries; empty: this process's environment.
    std::vector<std::string> environment;
    // Empty: this process's current folder.
    std::string workingDir;
    // The child's standard input: this descriptor of this process, for
    // example the read end of a pipe the test writes to; -1: /dev/null.
    int inputFd = -1;
};

ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options);
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds = 0);

// The same with the output collected through files, killed after
// timeoutSeconds: for programs that start a host.
ProgramResult RunThroughFiles(const std::vector<std::string>& argv, int timeoutSeconds = 120);

// Starts a program without waiting for it, its standard output into outFile
// and its standard error into errFile (empty: outFile too). Returns its pid.
// Throws when it cannot fork; a child that cannot open its files or run the
// program ends with 127.
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& outFile,
                   const std::string& errFile = "", const ProgramOptions& options = {});

// The same with the child's standard output and error on descriptors of this
// process (-1: this process's own), for example the write end of a pipe.
pid_t StartProgramOn(const std::vector<std::string>& argv, int outFd, int errFd,
                     const ProgramOptions& options = {});

// Waits up to timeoutSeconds for a process (a child or not) to end. Returns
// a child's exit status or 128 + signal, 0 for another process, -1 on time-out.
int WaitFor(pid_t pid, int timeoutSeconds);
// False also for a zombie, which has ended and only waits for its parent.
bool IsRunning(pid_t pid);
// True while the signal is pending for the process: sent, not yet handled.
bool SignalPending(pid_t pid, int signalNumber);

}  // namespace testsupport

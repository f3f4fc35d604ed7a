#pragma once

#include <string>
#include <vector>

// Runs a program (found on PATH unless its name has a slash) with its
// arguments as given, no shell involved, and collects what it printed.
namespace testsupport {

struct ProgramResult {
    int exitCode = -1;   // -1 when it did not exit normally
    int signal = 0;      // the signal that ended it, 0 when it exited
    std::string output;  // standard output
    std::string errors;  // standard error
};

// With timeoutSeconds > 0 a program still running then is killed (SIGKILL);
// what it printed until then is kept.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds = 0);

}  // namespace testsupport

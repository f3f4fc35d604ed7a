// Runs the real nvdriver and the fake plug-in in a private sandbox: their own
// runtime, data and temporary folders, so no real host is activated and tests
// running side by side never meet.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/PrivateEnvironment.h"

struct DriverResult {
    int status = -1;  // exit status, or -1 when the driver did not exit normally
    std::string out;
    std::string err;
};

struct FakePluginOptions {
    std::string errorText;
    bool refuse = false;
    int holdMs = 0;
};

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Root() const { return env_.Root(); }
    // The driver's temporary folder (TMPDIR), where its job files go.
    std::string TempDir() const { return env_.TempDir(); }
    std::string RuntimeDir() const { return env_.RuntimeDir(); }
    // Points this process itself at the sandbox until RestoreEnvironment (or
    // the end), for tests that run the driver's code in-process.
    void ApplyEnvironment() { env_.Apply(); }
    void RestoreEnvironment() { env_.Restore(); }
    // Points the driver's TMPDIR elsewhere, for example at a folder that does not exist.
    void SetDriverTempDir(const std::string& path) { driverTemp_ = path; }
    // Where the fake plug-in records the jobs it saw.
    std::string RecordDir() const { return Root() + "/record"; }
    // A folder for the test's own files (the tree to walk, log files).
    std::string WorkDir() const { return Root() + "/files"; }

    // Runs nvdriver with the arguments (argv[0] is its full path). The program
    // is a copy of the build's nvdriver in the sandbox, so that the class
    // registry beside the build's programs is not found: the run never starts
    // a real host, whatever the build has registered.
    DriverResult RunDriver(const std::vector<std::string>& args) const;
    // The same, run in another current folder.
    DriverResult RunDriverIn(const std::string& workingDir, const std::vector<std::string>& args) const;
    // Starts the same driver without waiting for it; its output goes to
    // Root()/<name>.out and <name>.err.
    pid_t StartDriver(const std::vector<std::string>& args, const std::string& name = "started");
    // The same with the build's own nvdriver, for runs that must start nothing at all.
    DriverResult RunBuildDriver(const std::vector<std::string>& args) const;

    // Starts the fake plug-in and waits until its service is registered.
    void StartPlugin(const FakePluginOptions& options = {});
    void StopPlugin();

    // The commands and blocks the fake plug-in recorded, in job order.
    std::vector<std::string> RecordedCommands() const;
    std::vector<std::string> RecordedBlocks() const;

private:
    std::vector<std::string> Environment(const std::string& tempDir) const;
    std::string SandboxDriver() const;
    DriverResult Run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingDir = "") const;
    testsupport::PrivateEnvironment env_{"nvdriver-test-"};
    pid_t plugin_ = -1;
    std::string driverTemp_;
};

// Test-side file helpers.
using testsupport::Lines;
using testsupport::ListFolder;
using testsupport::ReadFile;
void MakeDirs(const std::string& path);
// Writes a test's input; throws when it cannot, so no test runs on a file it failed to make.
inline void WriteText(const std::string& path, const std::string& text) {
    testsupport::WriteFile(path, text, testsupport::OnFailure::kThrow);
}
// True also for a symbolic link whose target is missing.
bool Exists(const std::string& path);

// A driver log split up: the lines between the start line and the finish line.
struct RunLog {
    bool launchError = false;  // "Error: cannot launch Acrobat" came first
    bool started = false;
    bool finished = false;
    std::vector<std::string> body;
};
RunLog ParseLog(const std::string& text);

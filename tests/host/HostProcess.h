// Running pdfhost (and other programs) from tests: a private sandbox of XDG
// folders, child processes with captured output, and waiting for them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/PrivateEnvironment.h"
#include "support/RunProgram.h"

namespace nvtest {

// A temporary folder with private XDG_RUNTIME_DIR, XDG_DATA_HOME,
// XDG_STATE_HOME and TMPDIR, set in this process's environment (and so in
// every child's). Removed with everything in it at the end.
class Sandbox {
public:
    Sandbox() { env_.Apply(); }
    const std::string& Root() const { return env_.Root(); }
    std::string StateLog() const { return env_.StateDir() + "/pdfhost/pdfhost.log"; }
    // A new empty folder in the sandbox.
    std::string MakeFolder(const std::string& name) const;

private:
    testsupport::PrivateEnvironment env_{"nvhost-test-"};
};

using RunResult = testsupport::ProgramResult;

// Runs program with args to its end (killed after timeoutSeconds, which gives
// -1).
RunResult RunProgram(const std::vector<std::string>& args, int timeoutSeconds = 60);

// Starts program with args in the background, its standard error into errFile.
pid_t Start(const std::vector<std::string>& args, const std::string& errFile);
// Waits for a child (or, with notChild, any process) to end. Returns its exit
// status, 128 + signal, or -1 when it did not end within timeoutSeconds.
int WaitFor(pid_t pid, int timeoutSeconds, bool notChild = false);

using testsupport::ReadFile;
// Polls path until it holds text; true when it does within timeoutSeconds.
bool WaitForText(const std::string& path, const std::string& text, int timeoutSeconds);

// The pid in the first "pdfhost[PID]" of a log.
pid_t HostPidFromLog(const std::string& log);

std::string PdfHost();
std::string PluginsFolder();
std::string ProbeFolder();

// The log lines that contain needle, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle);

}  // namespace nvtest

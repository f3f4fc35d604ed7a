/*
 * Gives each test its own root folder and log file, starts client processes and makes sure that no
 * process outlives the test. The log's path goes to the servers through the environment, and tests
 * follow what the servers do by reading the log back. Clients are tracked as pairs of process id
 * and output file, from which the release file's name is derived as well. SetUp has to come first,
 * since the other methods rely on the root, the log path and the CLSID it sets.
 */
#include "OleTestEnv.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ole/ClassRegistry.h"
#include "ole/Guid.h"
#include "support/Deadline.h"
#include "support/FileText.h"
#include "support/RunProgram.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string TestServerPath() { return std::string(NV_TEST_BIN_DIR) + "/ole_test_server"; }
std::string TestClientPath() { return std::string(NV_TEST_BIN_DIR) + "/ole_test_client"; }

// Eight digits with leading zeros, so S_OK reads 0x00000000.
std::string HrText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

void OleTestEnv::SetUp() {
    // Under /tmp, whatever TMPDIR says.
    env_ = std::make_unique<PrivateEnvironment>("nvole-", "/tmp");
    env_->Apply();
    root_ = env_->Root();
    log_ = root_ + "/log";
    ::setenv("NV_OLE_TEST_LOG", log_.c_str(), 1);
    // Servers are started detached; as their subreaper this process can see
    // them end and make sure none outlives the test.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_TRUE(platform::ParseGuid("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", &clsid_));
    clsidText_ = platform::FormatGuid(clsid_);
}

void OleTestEnv::TearDown() {
    // A held client goes whatever the test's outcome; every test server quits
    // by itself once its clients are gone.
    for (const auto& entry : clientOutputs_) ReleaseClient(entry.first);
    // One deadline for all processes together, not ten seconds for each.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        int status = 0;
        // Takes any child without blocking: a positive result is one that ended, so the loop asks
        // again at once; 0 means that some are still running; a negative one that none are left.
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) continue;
        if (pid < 0) break;  // no child left
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "a started process is still running after the test";
            // The servers are known only by the ids they logged. They are killed before the
            // blocking wait below, which would otherwise last as long as they do.
            for (int started : StartedPids()) ::kill(started, SIGKILL);
            while (::waitpid(-1, &status, 0) > 0) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Comes last because the processes, and StartedPids above, still use the log under the root.
    env_.reset();
}

// The server is started with the mode as its first argument and the CLSID as its second.
void OleTestEnv::RegisterTestServer(const std::string& progId, const std::string& mode) {
    ASSERT_TRUE(platform::ClassRegistry::Register(progId, clsid_, TestServerPath(), {mode, clsidText_}));
}

std::vector<std::string> OleTestEnv::LogLines() const {
    return testsupport::Lines(testsupport::ReadFile(log_));
}

std::vector<std::string> OleTestEnv::LogLines(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& line : LogLines())
        if (line.compare(0, prefix.size(), prefix) == 0) matching.push_back(line);
    return matching;
}

std::vector<int> OleTestEnv::StartedPids() const {
    std::vector<int> pids;
    // Skips the six characters of "start ", so "start 4711" gives 4711.
    for (const std::string& line : LogLines("start ")) pids.push_back(std::atoi(line.c_str() + 6));
    return pids;
}

// Compares whole lines, and a line logged before the call counts too.
bool OleTestEnv::WaitForLogLine(const std::string& wanted, int timeoutMs) const {
    return WaitUntil(
        [&] {
            for (const std::string& line : LogLines())
                if (line == wanted) return true;
            return false;
        },
        std::chrono::milliseconds(timeoutMs));
}

int OleTestEnv::SpawnClient(const std::string& progId, int holdMs) {
    // The list only grows, so the names client-0, client-1 and so on stay unique within a test.
    std::string out = root_ + "/client-" + std::to_string(clientOutputs_.size());
    const pid_t pid = StartProgram({TestClientPath(), progId, std::to_string(holdMs)}, out);
    clientOutputs_.emplace_back(pid, out);
    return pid;
}

int OleTestEnv::SpawnHeldClient(const std::string& progId) {
    std::string out = root_ + "/client-" + std::to_string(clientOutputs_.size());
    // The client holds its object until this file exists. ReleaseClient builds the same name from
    // the output path, so the two must agree.
    const pid_t pid = StartProgram({TestClientPath(), progId, "0", out + ".release"}, out);
    clientOutputs_.emplace_back(pid, out);
    return pid;
}

// An empty file is enough, as the client only checks whether it can be opened. For a client
// started without a release file it has no effect.
void OleTestEnv::ReleaseClient(int pid) const {
    for (const auto& entry : clientOutputs_)
        if (entry.first == pid) testsupport::WriteFile(entry.second + ".release", "");
}

std::string OleTestEnv::ClientOutput(int pid) const {
    for (const auto& entry : clientOutputs_)
        if (entry.first == pid) return testsupport::ReadFile(entry.second);
    return "";
}

// Blocks until the client ends, so the output read afterwards is complete. Gives the exit code, or
// -1 if a signal ended the client or it was already waited for.
int OleTestEnv::WaitClient(int pid, std::string* output) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    for (const auto& entry : clientOutputs_)
        if (entry.first == pid && output != nullptr) {
            *output = testsupport::ReadFile(entry.second);
        }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport

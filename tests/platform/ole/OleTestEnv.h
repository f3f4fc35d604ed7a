// The private world of one activation test: its own runtime folder, its own
// per-user class registry, a log of what the test servers do, and a check at
// the end that every process the test started has gone.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Win32Api.h"
#include "support/PrivateEnvironment.h"

namespace testsupport {

class OleTestEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the test server under progId (per user) in the given mode.
    void RegisterTestServer(const std::string& progId, const std::string& mode);
    // The log lines of the test servers, and those that begin with prefix.
    std::vector<std::string> LogLines() const;
    std::vector<std::string> LogLines(const std::string& prefix) const;
    // Process ids from the "start <pid> ..." lines.
    std::vector<int> StartedPids() const;
    // Waits for a log line equal to line, at most timeoutMs (a bound against
    // a hang, not a time the test checks).
    bool WaitForLogLine(const std::string& line, int timeoutMs = 120000) const;

    // Runs the test client program for progId, its output and errors into a
    // file (WaitClient reads it); returns its pid.
    int SpawnClient(const std::string& progId, int holdMs);
    // The same for a client that holds its object until ReleaseClient(pid).
    int SpawnHeldClient(const std::string& progId);
    void ReleaseClient(int pid) const;
    // The output of a spawned client so far.
    std::string ClientOutput(int pid) const;
    // Waits for a spawned client; returns its exit status (-1 when it did not exit normally).
    int WaitClient(int pid, std::string* output = nullptr);

    std::string root_;
    std::string log_;
    CLSID clsid_{};
    std::string clsidText_;

private:
    std::unique_ptr<PrivateEnvironment> env_;
    std::vector<std::pair<int, std::string>> clientOutputs_;
};

// The test server and client programs.
std::string TestServerPath();
std::string TestClientPath();
// HRESULTs as text, for readable failures.
std::string HrText(HRESULT hr);

}  // namespace testsupport

using testsupport::HrText;
using testsupport::OleTestEnv;
using testsupport::TestClientPath;
using testsupport::TestServerPath;

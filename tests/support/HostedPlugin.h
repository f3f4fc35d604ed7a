// One pdfhost with the Norvastel plug-in for a whole test suite, started by
// hand in a private sandbox, and the test's DDE conversation with it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/DdeJobClient.h"
#include "support/Sandbox.h"

namespace testsupport {

struct JobOutcome {
    DWORD answer = 0;
    std::string error;  // the block's errorText after the answer
};

class HostedPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSuite({}); }
    // Starts the suite's host under a wrapper command (see StartHostUnder).
    static void StartSuite(const std::vector<std::string>& wrapper);
    static void TearDownTestSuite();
    void SetUp() override;

    // A fresh copy of one of the fixtures (text.pdf, images.pdf, ...) under a new name.
    std::string Fresh(const std::string& fixture);
    // A new job file path in the sandbox's temporary folder.
    std::string JobPath();
    // Writes the block to a new job file, sends the driver's command for it and
    // reads the block back.
    JobOutcome RunJob(const JobSettings& settings);
    // The host still answers: a job on a fresh text PDF goes through.
    void ExpectHostResponsive();

    static Sandbox* sandbox_;
    static pid_t host_;
    static std::string fixtures_;
    std::unique_ptr<DdeJobClient> client_;
    std::string work_;
};

}  // namespace testsupport

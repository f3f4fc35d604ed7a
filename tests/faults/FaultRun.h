// A private sandbox with the real system in it, for tests that break things:
// fixtures and hostile PDFs, runs of the build's nvdriver, and the checks
// that every fault test shares (each file whole or completely secured,
// nothing left beside the targets, no password anywhere it should not be).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/DriverLog.h"
#include "support/Sandbox.h"

namespace testsupport {

// Passwords that are easy to find if they leak anywhere.
inline const std::string kUser = "Zq7-user-secret-Xw";
inline const std::string kOwner = "Zq7-owner-secret-Xw";

class FaultRun : public ::testing::Test {
protected:
    // sandboxBase: where the sandbox is made (empty: the system's temporary folder).
    explicit FaultRun(const std::string& sandboxBase = "") : sandbox_(Sandbox::Role::kHost, sandboxBase) {}
    void SetUp() override;
    void TearDown() override;

    // Copies a fixture (text.pdf, images.pdf, ...) to folder/name.
    void Place(const std::string& fixture, const std::string& folder, const std::string& name);
    // Every regular file of a folder tree by path relative to it, with its bytes.
    static std::map<std::string, std::string> Snapshot(const std::string& folder);
    // Each file of before is still there and either byte for byte as it was,
    // or a complete file secured with kUser that qpdf checks clean. Returns
    // the number secured. Nothing else is in the folder (no temporary file).
    // Files named in damagedContent came with content qpdf finds damaged and
    // keep it: for them the secured file need only open and count its pages.
    int ExpectWholeOrSecured(const std::string& folder, const std::map<std::string, std::string>& before,
                             const std::set<std::string>& damagedContent = {});
    // The build's driver with its arguments; its log (standard error) in the result.
    ProgramResult Drive(const std::vector<std::string>& args, int timeoutSeconds = 180);
    // The driver in the background, its log in logFile.
    pid_t DriveInBackground(const std::vector<std::string>& args, const std::string& logFile);
    // The host that the runs started (the first logged), or -1.
    pid_t Host() const;
    // Neither password in any log, note or output in the sandbox (PDFs and
    // job files excluded: holding the passwords is their job).
    void ExpectNoPasswordInLogs(const std::vector<std::string>& extraTexts = {});
    // Job files (nv*.tmp) left in the temporary folder.
    std::vector<std::string> JobFilesLeft() const;

    testsupport::Sandbox sandbox_;
    std::string fixtures_;
    std::string hostile_;
    // The hostile PDFs in hostile_: name and what is wrong with it.
    std::vector<std::pair<std::string, std::string>> hostileFiles_;
};

int CountOf(const std::string& text, const std::string& needle);
// Open file descriptors of a process.
int OpenDescriptors(pid_t pid);
// Resident memory of a process, in KiB.
long ResidentKiB(pid_t pid);

}  // namespace testsupport

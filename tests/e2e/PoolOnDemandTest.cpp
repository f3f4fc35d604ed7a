// The host's default pool follows the work: its workers start as a run asks
// for servers, so a run of one job at a time runs on the host alone; a worker
// that holds more memory than its bound once its client has gone is replaced
// by a fresh one at once.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Sandbox.h"
#include "support/TerminalProgram.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

const char kUser[] = "U-secret";

bool LogHas(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// Waits up to seconds for the host log to hold text.
bool WaitForLog(const Sandbox& sandbox, const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!LogHas(ReadFile(sandbox.HostLog()), text)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PoolOnDemand : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures_ = sandbox_.MakeFolder("fixtures");
        ProgramResult made = RunThroughFiles({FixtureMaker(), fixtures_});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // A new folder with count copies of a small fixture.
    std::string Folder(const std::string& name, int count) {
        const std::string folder = sandbox_.MakeFolder(name);
        for (int i = 0; i < count; ++i)
            fs::copy_file(fixtures_ + "/text.pdf", folder + "/f" + std::to_string(i) + ".pdf");
        return folder;
    }

    ProgramResult Run(const std::string& driver, const std::string& folder, const std::string& jobs) {
        return RunThroughFiles({driver, folder, "-u", kUser, "-j", jobs});
    }

    Sandbox sandbox_;
    std::string fixtures_;
};

TEST_F(PoolOnDemand, ARunGetsTheServersItsJobsAskForAndNoMore) {
    const std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "60"});

    ProgramResult one = Run(driver, Folder("one", 3), "1");
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(sandbox_.LoggedHosts().size(), 1u);
    EXPECT_EQ(LoggedWorkers(ReadFile(sandbox_.HostLog())), std::vector<pid_t>{}) << "-j 1 started a worker";

    // -j 3: two workers beside the host (fewer where the machine has fewer cores).
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const size_t workers = static_cast<size_t>(std::min(3L, cores) - 1);
    ProgramResult three = Run(driver, Folder("three", 6), "3");
    ASSERT_EQ(three.status, 0) << three.err;
    std::string log = ReadFile(sandbox_.HostLog());
    EXPECT_EQ(LoggedWorkers(log).size(), workers) << log;
    EXPECT_EQ(sandbox_.LoggedHosts().size(), 1u) << "the same host serves the second run";

    // The pool keeps them; a run that asks for fewer starts none.
    ASSERT_EQ(Run(driver, Folder("two", 2), "2").status, 0);
    ASSERT_EQ(Run(driver, Folder("three-again", 3), "3").status, 0);
    log = ReadFile(sandbox_.HostLog());
    EXPECT_EQ(LoggedWorkers(log).size(), workers) << log;
}

TEST_F(PoolOnDemand, AWorkerAboveTheBoundIsReplacedOnceItsClientHasGone) {
    if (::sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one core: the default pool has no worker";
    // A bound of 1 MB, which every worker passes with its first run.
    const std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "60", "--recycle-mb", "1"});
    ProgramResult first = Run(driver, Folder("first", 4), "2");
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<pid_t> workers = LoggedWorkers(ReadFile(sandbox_.HostLog()));
    ASSERT_FALSE(workers.empty());
    const std::string replaced = "pdfhost worker " + std::to_string(workers[0]) + " holds ";
    ASSERT_TRUE(WaitForLog(sandbox_, replaced, 30)) << ReadFile(sandbox_.HostLog());
    EXPECT_TRUE(LogHas(ReadFile(sandbox_.HostLog()), "after its job (more than 1 MB); starting another in its place"));
    ASSERT_TRUE(WaitForLog(sandbox_, "pdfhost worker " + std::to_string(workers[0]) + " quit", 30) ||
                !IsRunning(workers[0]));

    // The fresh worker serves the next run beside the host.
    ASSERT_TRUE(WaitForLog(sandbox_, "pdfhost worker started", 30));
    workers = LoggedWorkers(ReadFile(sandbox_.HostLog()));
    ASSERT_EQ(workers.size(), 2u) << ReadFile(sandbox_.HostLog());
    ASSERT_TRUE(WaitForLog(sandbox_, "pdfhost worker " + std::to_string(workers[1]) + " ready", 30));
    ProgramResult second = Run(driver, Folder("second", 4), "2");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(sandbox_.LoggedHosts().size(), 1u);
    EXPECT_FALSE(IsRunning(workers[0]));
}

// A -j beyond the servers the host offers is said once, on a terminal only:
// the log, on a file or on standard error, stays as it is.
TEST_F(PoolOnDemand, MoreJobsThanServersIsSaidOnATerminalOnly) {
    const std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "60", "--workers", "2"});
    const std::string line = "nvdriver: -j 4: the host offers 2 servers; 2 jobs at a time";

    TerminalProgram terminal({driver, Folder("terminal", 3), "-u", kUser, "-j", "4"});
    ASSERT_EQ(terminal.Wait(120), 0) << terminal.Output();
    const std::string shown = terminal.Output();
    EXPECT_EQ(shown.find(line), shown.rfind(line)) << shown;
    EXPECT_NE(shown.find(line + "\r\n"), std::string::npos) << shown;

    ProgramResult piped = Run(driver, Folder("piped", 3), "4");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err.find("nvdriver: -j"), std::string::npos) << piped.err;

    // As many jobs as servers: nothing to say.
    TerminalProgram enough({driver, Folder("enough", 3), "-u", kUser, "-j", "2"});
    ASSERT_EQ(enough.Wait(120), 0) << enough.Output();
    EXPECT_EQ(enough.Output().find("nvdriver: -j"), std::string::npos) << enough.Output();
}

}  // namespace
}  // namespace testsupport

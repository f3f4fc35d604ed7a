// A run asked to stop before its end: by SIGINT or SIGTERM, or by the reader
// of its log going away. No job starts after that, the jobs in flight finish
// and are logged in list order, no job file is left, and a second interrupt
// ends the driver at once. The fake plug-ins hold each job until the test
// lets it go, so the test knows which jobs are in flight.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "DriverHarness.h"
#include "support/Deadline.h"

namespace {

using Strings = std::vector<std::string>;

using testsupport::WaitUntil;

class StopTest : public DocsFolderTest {
protected:
    // A driver that a failed test left running goes with it; held jobs go with the plug-ins.
    void TearDown() override {
        for (pid_t driver : drivers_) {
            if (waitpid(driver, nullptr, WNOHANG) == 0) {
                kill(driver, SIGKILL);
                waitpid(driver, nullptr, 0);
            }
        }
    }
    pid_t Started(pid_t driver) {
        drivers_.push_back(driver);
        return driver;
    }
    // count files in the folder, in list order.
    Strings AddFiles(int count) {
        Strings paths;
        for (int i = 0; i < count; ++i) paths.push_back(AddFile("doc" + std::to_string(10 + i) + ".pdf"));
        return paths;
    }
    // servers fake plug-ins, each holding every job it gets.
    void StartHoldingServers(int servers) {
        FakePluginOptions hold;
        hold.pause = true;
        box.StartPlugin(hold);
        if (servers > 1) box.StartMorePlugins(servers - 1, hold);
        for (int n = 0; n < servers; ++n) dirs_.push_back(n == 0 ? box.RecordDir() : box.MoreRecordDir(n));
    }
    // Jobs the servers have been given, and those of them held now.
    size_t Given() const {
        size_t count = 0;
        for (const std::string& dir : dirs_) count += box.RecordedCommandsIn(dir).size();
        return count;
    }
    size_t Held() const {
        size_t count = 0;
        for (const std::string& dir : dirs_)
            for (size_t n = 1; Exists(dir + "/" + std::to_string(n) + ".paused"); ++n)
                if (!Exists(dir + "/" + std::to_string(n) + ".go")) ++count;
        return count;
    }
    // Lets every held job go, the last server's first.
    void LetAllGo() {
        for (auto dir = dirs_.rbegin(); dir != dirs_.rend(); ++dir)
            for (size_t n = 1; Exists(*dir + "/" + std::to_string(n) + ".paused"); ++n)
                WriteText(*dir + "/" + std::to_string(n) + ".go", "");
    }
    void LetGo(size_t server, size_t job) {
        WriteText(dirs_[server] + "/" + std::to_string(job) + ".go", "");
    }
    // The server whose first job is the file's: its block names the file.
    size_t ServerOfFirstJob(const std::string& file) const {
        for (size_t n = 0; n < dirs_.size(); ++n)
            if (ReadFile(dirs_[n] + "/1.blk").find(file) != std::string::npos) return n;
        ADD_FAILURE() << "no server has " << file;
        return 0;
    }
    bool IsHeld(size_t server, size_t job) const {
        return Exists(dirs_[server] + "/" + std::to_string(job) + ".paused");
    }
    // Sends the signal and waits until the driver has taken it.
    void Interrupt(pid_t driver, int signalNumber) {
        ASSERT_EQ(kill(driver, signalNumber), 0);
        ASSERT_TRUE(WaitUntil([&] { return !testsupport::SignalPending(driver, signalNumber); })) << "the signal stays pending";
    }
    // Job files in the temporary folder.
    Strings JobFiles() const { return ListFolder(box.TempDir()); }

    std::vector<std::string> dirs_;
    std::vector<pid_t> drivers_;
};

struct InterruptCase {
    const char* name;
    int jobs;
    int signalNumber;
};

class InterruptedRun : public StopTest, public ::testing::WithParamInterface<InterruptCase> {};

// The signal comes with jobs in flight: those finish, in any order, and are
// logged in list order; nothing after them is started.
TEST_P(InterruptedRun, LogsEveryFileItChanged) {
    const InterruptCase& c = GetParam();
    const Strings files = AddFiles(12);
    StartHoldingServers(c.jobs);
    const pid_t driver = Started(box.StartDriver({folder, "-u", "user pw", "-j", std::to_string(c.jobs)}));
    size_t inFlight = static_cast<size_t>(c.jobs);
    if (c.jobs == 1) {
        // One job done first; the second is in flight.
        ASSERT_TRUE(WaitUntil([&] { return IsHeld(0, 1); }));
        LetGo(0, 1);
        ASSERT_TRUE(WaitUntil([&] { return IsHeld(0, 2); }));
        inFlight = 2;
    } else {
        ASSERT_TRUE(WaitUntil([&] { return Held() == inFlight; })) << ReadFile(box.Root() + "/started.err");
    }
    Interrupt(driver, c.signalNumber);
    LetAllGo();
    EXPECT_EQ(testsupport::WaitFor(driver, 60), 128 + c.signalNumber);

    const std::string text = ReadFile(box.Root() + "/started.err");
    const RunLog log = ParseLog(text);
    EXPECT_TRUE(log.started) << text;
    EXPECT_FALSE(log.finished) << text;
    Strings expected(files.begin(), files.begin() + static_cast<long>(inFlight));
    expected.push_back(std::string("Error: run interrupted by ") +
                       (c.signalNumber == SIGINT ? "SIGINT" : "SIGTERM"));
    EXPECT_EQ(log.body, expected) << text;
    EXPECT_EQ(Given(), inFlight);
    EXPECT_EQ(JobFiles(), Strings{});
}

const InterruptCase kInterruptCases[] = {
    {"SigintOneJob", 1, SIGINT},
    {"SigtermOneJob", 1, SIGTERM},
    {"SigintEightJobs", 8, SIGINT},
    {"SigtermEightJobs", 8, SIGTERM},
};

INSTANTIATE_TEST_SUITE_P(Stop, InterruptedRun, ::testing::ValuesIn(kInterruptCases),
                         [](const ::testing::TestParamInfo<InterruptCase>& param) {
                             return param.param.name;
                         });

// A second interrupt does not wait for the jobs in flight: the driver ends at
// once, by that signal, and takes their job files with it.
TEST_F(StopTest, SecondInterruptEndsAtOnce) {
    AddFiles(10);
    StartHoldingServers(3);
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        const pid_t driver = Started(box.StartDriver({folder, "-u", "user pw", "-j", std::to_string(jobs)}));
        ASSERT_TRUE(WaitUntil([&] { return Held() == static_cast<size_t>(jobs); }));
        EXPECT_EQ(JobFiles().size(), static_cast<size_t>(jobs));
        Interrupt(driver, SIGINT);
        Interrupt(driver, SIGINT);
        // The jobs are still held.
        EXPECT_EQ(testsupport::WaitFor(driver, 30), 128 + SIGINT);
        EXPECT_EQ(Held(), static_cast<size_t>(jobs));
        EXPECT_EQ(JobFiles(), Strings{});
        LetAllGo();
        ASSERT_TRUE(WaitUntil([&] { return Held() == 0; }));
    }
}

struct ReaderCase {
    const char* name;
    int jobs;
    bool fromTheStart;  // else once the first jobs are in flight
};

class LogReaderGone : public StopTest, public ::testing::WithParamInterface<ReaderCase> {};

// The log is a pipe whose reader has exited: the driver is not killed by
// SIGPIPE but ends the run as after an interrupt, with status 1.
TEST_P(LogReaderGone, EndsTheRunWithStatusOne) {
    const ReaderCase& c = GetParam();
    const Strings files = AddFiles(12);
    StartHoldingServers(c.jobs);
    int log[2];
    ASSERT_EQ(pipe2(log, O_CLOEXEC), 0);
    if (c.fromTheStart) close(log[0]);
    const pid_t driver =
        Started(box.StartDriverLoggingTo({folder, "-u", "user pw", "-j", std::to_string(c.jobs)}, log[1]));
    close(log[1]);
    size_t given = 0;
    if (!c.fromTheStart) {
        ASSERT_TRUE(WaitUntil([&] { return Held() == static_cast<size_t>(c.jobs); }));
        close(log[0]);
        given = static_cast<size_t>(c.jobs);
        // The end of the list's first job is the next line to write, which fails.
        LetGo(ServerOfFirstJob(files[0]), 1);
        if (c.jobs == 1) {
            given = 1;
        } else {
            ASSERT_TRUE(WaitUntil([&] { return JobFiles().size() == given - 1; }));
            // The others are still in flight, and waited for.
            EXPECT_TRUE(testsupport::IsRunning(driver));
            EXPECT_EQ(Held(), given - 1);
            LetAllGo();
        }
    }
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return waitpid(driver, &status, WNOHANG) == driver; }))
        << "the driver did not end";
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(Given(), given);
    EXPECT_EQ(Held(), 0u);
    EXPECT_EQ(JobFiles(), Strings{});
}

const ReaderCase kReaderCases[] = {
    {"FromTheStartOneJob", 1, true},
    {"FromTheStartEightJobs", 8, true},
    {"MidRunOneJob", 1, false},
    {"MidRunEightJobs", 8, false},
};

INSTANTIATE_TEST_SUITE_P(Stop, LogReaderGone, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& param) { return param.param.name; });

}  // namespace

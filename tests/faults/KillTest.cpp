// Processes killed mid-batch: the host with SIGKILL in the middle of a save,
// and the driver. Every file stays the original or becomes the complete
// secured file, nothing is left beside the targets, and the survivors go on.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "FaultRun.h"
#include "support/Deadline.h"
#include "support/SavePause.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

const int kFiles = 16;
const std::vector<std::string> kSecure = {"-u", kUser, "-o", kOwner, "-ct", "-lz"};

class FaultsKill : public FaultRun {
protected:
    std::string Batch(const std::string& name) {
        std::string tree = sandbox_.MakeFolder(name);
        for (int i = 0; i < kFiles; ++i) Place("images.pdf", tree, "doc" + std::to_string(100 + i) + ".pdf");
        return tree;
    }
    std::vector<std::string> Args(const std::string& tree) {
        std::vector<std::string> args = {tree};
        args.insert(args.end(), kSecure.begin(), kSecure.end());
        return args;
    }
    // The build's driver with the save shim in its environment, and so in
    // the host that it starts.
    static std::vector<std::string> WithShim(const SavePause& pause, const std::vector<std::string>& args) {
        std::vector<std::string> command = {"/usr/bin/env"};
        for (const std::string& entry : pause.Environment()) command.push_back(entry);
        command.push_back(testsupport::BuildBin() + "/nvdriver");
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }
};

int PathLines(const std::string& text, const std::string& tree) {
    int count = 0;
    for (const std::string& line : testsupport::Lines(text))
        if (line.rfind(tree + "/", 0) == 0) ++count;
    return count;
}

void ExpectPrivate(const std::vector<std::string>& jobFiles) {
    for (const std::string& path : jobFiles) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
}

TEST_F(FaultsKill, HostKilledMidSaveAtSeveralPointsLosesNothing) {
    int faults = 0, checked = 0;
    // Every run has the same shim settings, so that the host it finds (the
    // one the last run started) or starts has them too.
    SavePause pause(sandbox_.Root() + "/pause", sandbox_.MakeFolder("trees") + "/");
    for (int point : {1, 6, 14}) {
        SCOPED_TRACE("host killed during the save of file " + std::to_string(point));
        const std::string tree = Batch("trees/tree" + std::to_string(point));
        const auto before = Snapshot(tree);
        const std::string log = sandbox_.Root() + "/driver" + std::to_string(point) + ".log";
        pause.Arm(point);
        const pid_t driver = sandbox_.Start(WithShim(pause, Args(tree)), log);

        // The save of the chosen file stops before its rename; the host that
        // holds it is killed there.
        ASSERT_TRUE(pause.WaitPaused([&] { return !testsupport::IsRunning(driver); }))
            << "no save was caught:\n" << testsupport::ReadFile(log);
        const pid_t host = pause.PausedPid();
        ASSERT_GT(host, 0);
        ASSERT_EQ(::kill(host, SIGKILL), 0);
        ++faults;
        ASSERT_NE(testsupport::WaitFor(driver, 120), -1) << "the driver did not end";
        testsupport::WaitFor(host, 10);

        const std::string text = testsupport::ReadFile(log);
        // The file whose save was stopped is the one that failed.
        const std::vector<std::string> lines = FileLines(text);
        const std::string killed = tree + "/doc" + std::to_string(100 + point - 1) + ".pdf";
        const auto at = std::find(lines.begin(), lines.end(), killed);
        ASSERT_NE(at, lines.end()) << text;
        ASSERT_NE(at + 1, lines.end()) << text;
        EXPECT_EQ((at + 1)->rfind("Error: ", 0), 0u) << text;
        EXPECT_NE(text.find("Finish at: "), std::string::npos) << "the driver did not end its run:\n" << text;
        const int secured = ExpectWholeOrSecured(tree, before);
        checked += kFiles;
        EXPECT_GE(secured, point - 1) << text;
        EXPECT_LT(secured, kFiles) << "the killed save was not lost:\n" << text;
        ExpectPrivate(JobFilesLeft());

        // A new run secures what the killed host did not.
        ProgramResult again = testsupport::RunThroughFiles(WithShim(pause, Args(tree)), 180);
        EXPECT_EQ(again.status, 0) << again.err;
        for (const auto& [name, bytes] : before)
            EXPECT_NE(testsupport::ReadFile(tree + "/" + name), bytes) << name << " is still not secured";
        ExpectWholeOrSecured(tree, before);
        checked += kFiles;
    }
    ExpectNoPasswordInLogs();
    RecordProperty("faults_injected", faults);
    RecordProperty("files_checked", checked);
}

TEST_F(FaultsKill, DriverKilledMidBatchLeavesTheHostServing) {
    const std::string tree = Batch("tree");
    const auto before = Snapshot(tree);
    const std::string log = sandbox_.Root() + "/driver.log";
    pid_t driver = DriveInBackground(Args(tree), log);
    ASSERT_TRUE(WaitUntil([&] { return PathLines(testsupport::ReadFile(log), tree) >= 5; },
                          [&] { return !testsupport::IsRunning(driver); }))
        << testsupport::ReadFile(log);
    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    testsupport::WaitFor(driver, 10);
    const pid_t host = Host();
    ASSERT_GT(host, 0);

    // The next driver is served by the same host.
    const std::string second = sandbox_.MakeFolder("second");
    Place("text.pdf", second, "a.pdf");
    ProgramResult run = Drive({second, "-u", kUser, "-o", kOwner});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FileLines(run.err), std::vector<std::string>{second + "/a.pdf"}) << run.err;
    EXPECT_EQ(sandbox_.LoggedHosts(), std::vector<pid_t>{host});
    EXPECT_TRUE(testsupport::IsRunning(host));

    // The job in flight was finished or not begun; its job file, if any, is private.
    EXPECT_GE(ExpectWholeOrSecured(tree, before), 3);
    ExpectPrivate(JobFilesLeft());
    EXPECT_LE(JobFilesLeft().size(), 1u);
    ExpectNoPasswordInLogs();
}

}  // namespace
}  // namespace testsupport

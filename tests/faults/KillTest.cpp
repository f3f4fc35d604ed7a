// Processes killed mid-batch: the host with SIGKILL in the middle of a save,
// and the driver. Every file stays the original or becomes the complete
// secured file, nothing is left beside the targets, and the survivors go on.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "FaultRun.h"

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
};

// True while the process holds a file of the save open in folder: the new
// document before it is renamed over its target.
bool SavingInto(pid_t pid, const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || target.rfind(folder + "/", 0) != 0) continue;
        const bool unnamed = target.find(" (deleted)") != std::string::npos;
        const bool named = target.size() > 4 && target.compare(target.size() - 4, 4, ".tmp") == 0;
        if (unnamed || named) return true;
    }
    return false;
}

int PathLines(const std::string& log, const std::string& tree) {
    int count = 0;
    for (const std::string& line : testsupport::Lines(testsupport::ReadFile(log)))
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
    for (int point : {1, 6, 14}) {
        SCOPED_TRACE("host killed during the save of file " + std::to_string(point));
        const std::string tree = Batch("tree" + std::to_string(point));
        const auto before = Snapshot(tree);
        const std::string log = sandbox_.Root() + "/driver" + std::to_string(point) + ".log";
        pid_t driver = DriveInBackground(Args(tree), log);

        // Wait for the host of this run (the one the last run left, or a new
        // one), then for the save of the chosen file.
        pid_t host = -1;
        bool killed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!killed && std::chrono::steady_clock::now() < deadline && testsupport::IsRunning(driver)) {
            if (host < 0 && !sandbox_.LoggedHosts().empty() && testsupport::IsRunning(sandbox_.LoggedHosts().back()))
                host = sandbox_.LoggedHosts().back();
            if (host > 0 && PathLines(log, tree) >= point && SavingInto(host, tree)) {
                ASSERT_EQ(::kill(host, SIGKILL), 0);
                killed = true;
            }
        }
        ASSERT_TRUE(killed) << "no save was caught:\n" << testsupport::ReadFile(log);
        ++faults;
        ASSERT_NE(testsupport::WaitFor(driver, 120), -1) << "the driver did not end";
        testsupport::WaitFor(host, 10);

        const std::string text = testsupport::ReadFile(log);
        EXPECT_NE(text.find("Error: "), std::string::npos) << text;
        EXPECT_NE(text.find("Finish at: "), std::string::npos) << "the driver did not end its run:\n" << text;
        const int secured = ExpectWholeOrSecured(tree, before);
        checked += kFiles;
        EXPECT_GE(secured, point - 1) << text;
        EXPECT_LT(secured, kFiles) << "the kill came too late to test anything";
        ExpectPrivate(JobFilesLeft());

        // A new run starts a new host and secures what the killed one did not.
        ProgramResult again = Drive(Args(tree));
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (PathLines(log, tree) < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

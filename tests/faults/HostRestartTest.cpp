// A host that dies in the middle of a batch: the driver starts it again, once,
// for the next file, and the batch goes on; when no host comes back, the run
// is broken off with status 1 rather than logged to its end as failed files.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "FaultRun.h"
#include "support/Deadline.h"

namespace testsupport {
namespace {

const int kFiles = 8;
const int kKillAt = 3;  // the host is killed during the job of this file
const std::vector<std::string> kSecure = {"-u", kUser, "-o", kOwner, "-ct", "-lz"};

class FaultsHostRestart : public FaultRun {
protected:
    std::string Batch() {
        std::string tree = sandbox_.MakeFolder("tree");
        for (int i = 0; i < kFiles; ++i) Place("images.pdf", tree, "doc" + std::to_string(i + 1) + ".pdf");
        return tree;
    }
    std::vector<std::string> Args(const std::string& tree) {
        std::vector<std::string> args = {tree};
        args.insert(args.end(), kSecure.begin(), kSecure.end());
        return args;
    }
    // Waits until the driver has logged the path of file kKillAt, then kills
    // the host that serves it. Returns the killed host's pid.
    pid_t KillHostAtFile(pid_t driver, const std::string& log, const std::string& tree) {
        const std::string path = tree + "/doc" + std::to_string(kKillAt) + ".pdf";
        pid_t killed = -1;
        WaitUntil(
            [&] {
                const std::string text = testsupport::ReadFile(log);
                if (text.find(path + "\n") == std::string::npos || sandbox_.LoggedHosts().empty()) return false;
                const pid_t host = sandbox_.LoggedHosts().back();
                if (::kill(host, SIGKILL) == 0) killed = host;
                return killed > 0;
            },
            [&] { return !testsupport::IsRunning(driver); });
        return killed;
    }
};

TEST_F(FaultsHostRestart, HostKilledMidBatchIsStartedAgainAndTheRestIsSecured) {
    const std::string tree = Batch();
    const auto before = Snapshot(tree);
    const std::string log = sandbox_.Root() + "/driver.log";
    const pid_t driver = DriveInBackground(Args(tree), log);
    const pid_t killed = KillHostAtFile(driver, log, tree);
    ASSERT_GT(killed, 0) << "no host was killed:\n" << testsupport::ReadFile(log);
    EXPECT_EQ(testsupport::WaitFor(driver, 180), 0) << testsupport::ReadFile(log);
    testsupport::WaitFor(killed, 10);

    const std::string text = testsupport::ReadFile(log);
    EXPECT_NE(text.find("Finish at: "), std::string::npos) << text;
    // The file in whose job the host died keeps its error line; every other
    // file is secured by the host started after it.
    const std::vector<std::string> lines = FileLines(text);
    const std::string lost = tree + "/doc" + std::to_string(kKillAt) + ".pdf";
    std::vector<std::string> expected;
    for (int i = 1; i <= kFiles; ++i) {
        expected.push_back(tree + "/doc" + std::to_string(i) + ".pdf");
        if (i == kKillAt) expected.push_back("Error: cannot execute DDE Command: Server Died");
    }
    EXPECT_EQ(lines, expected) << text;
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), kFiles - 1);
    EXPECT_EQ(testsupport::ReadFile(lost), before.at("doc" + std::to_string(kKillAt) + ".pdf"))
        << "the killed job's file is the original";
    const std::vector<pid_t> hosts = sandbox_.LoggedHosts();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0], killed);
    EXPECT_TRUE(testsupport::IsRunning(hosts[1]));
    EXPECT_TRUE(JobFilesLeft().empty());
    ExpectNoPasswordInLogs();
}

TEST_F(FaultsHostRestart, HostThatCannotStartAgainBreaksTheRunOff) {
    // The registered server starts the real host the first time only.
    const std::string marker = sandbox_.Root() + "/started-once";
    const std::string script = sandbox_.Root() + "/host-once.sh";
    testsupport::WriteFile(script,
                       "#!/bin/sh\n"
                       "if [ -e '" +
                           marker +
                           "' ]; then exit 1; fi\n"
                           ": > '" +
                           marker +
                           "'\n"
                           "exec '" +
                           testsupport::BuildBin() + "/pdfhost' \"$@\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const std::string driverCopy = sandbox_.SandboxDriver({});
    const std::string entry = sandbox_.Root() + "/prefix/share/ole/classes/acroexch.app";
    std::string registered = testsupport::ReadFile(entry);
    const size_t server = registered.find("server=");
    ASSERT_NE(server, std::string::npos) << registered;
    registered.replace(server, registered.find('\n', server) - server, "server=" + script);
    testsupport::WriteFile(entry, registered);

    const std::string tree = Batch();
    const auto before = Snapshot(tree);
    const std::string log = sandbox_.Root() + "/driver.log";
    std::vector<std::string> command = {driverCopy};
    for (const std::string& arg : Args(tree)) command.push_back(arg);
    const pid_t driver = sandbox_.Start(command, log);
    const pid_t killed = KillHostAtFile(driver, log, tree);
    ASSERT_GT(killed, 0) << "no host was killed:\n" << testsupport::ReadFile(log);
    EXPECT_EQ(testsupport::WaitFor(driver, 180), 1) << testsupport::ReadFile(log);

    const std::string text = testsupport::ReadFile(log);
    EXPECT_EQ(text.find("Finish at: "), std::string::npos) << text;
    const std::vector<std::string> lines = FileLines(text);
    std::vector<std::string> expected;
    for (int i = 1; i <= kKillAt; ++i) expected.push_back(tree + "/doc" + std::to_string(i) + ".pdf");
    expected.push_back("Error: cannot execute DDE Command: Server Died");
    expected.push_back("Error: cannot launch Acrobat");
    expected.push_back("Error: cannot connect to DDE Server: No Conv Established");
    EXPECT_EQ(lines, expected) << text;
    // Nothing after the killed file was touched.
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), kKillAt - 1);
    EXPECT_TRUE(JobFilesLeft().empty());
}

}  // namespace
}  // namespace testsupport

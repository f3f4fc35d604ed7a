// A host that dies in the middle of a batch: the driver starts it again, once,
// for the next file, and the batch goes on; when no host comes back, the run
// is broken off with status 1 rather than logged to its end as failed files.
#include <signal.h>
#include <sys/stat.h>

#include <memory>

#include "FaultRun.h"
#include "support/SavePause.h"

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
    // The driver with the save shim in the hosts it starts; the save of file
    // kKillAt stops (KillHostMidJob).
    std::vector<std::string> WithPause(const std::string& driver, const std::string& tree) {
        pause_ = std::make_unique<SavePause>(sandbox_.Root() + "/pause", tree + "/");
        pause_->Arm(kKillAt);
        std::vector<std::string> command = {"/usr/bin/env"};
        for (const std::string& entry : pause_->Environment()) command.push_back(entry);
        command.push_back(driver);
        for (const std::string& arg : Args(tree)) command.push_back(arg);
        return command;
    }
    // Once the save of file kKillAt has stopped, kills the host (and the
    // worker that holds the save, if it is not the host). Returns the host's pid.
    pid_t KillHostMidJob(pid_t driver) {
        if (!pause_->WaitPaused([&] { return !testsupport::IsRunning(driver); })) return -1;
        const pid_t saving = pause_->PausedPid();
        const std::vector<pid_t> hosts = sandbox_.LoggedHosts();
        if (saving <= 0 || hosts.empty()) return -1;
        const pid_t host = hosts.back();
        if (saving != host) ::kill(saving, SIGKILL);
        return ::kill(host, SIGKILL) == 0 ? host : -1;
    }

    std::unique_ptr<SavePause> pause_;
};

TEST_F(FaultsHostRestart, HostKilledMidBatchIsStartedAgainAndTheRestIsSecured) {
    const std::string tree = Batch();
    const auto before = Snapshot(tree);
    const std::string log = sandbox_.Root() + "/driver.log";
    const pid_t driver = sandbox_.Start(WithPause(testsupport::BuildBin() + "/nvdriver", tree), log);
    const pid_t killed = KillHostMidJob(driver);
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
    const pid_t driver = sandbox_.Start(WithPause(driverCopy, tree), log);
    const pid_t killed = KillHostMidJob(driver);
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

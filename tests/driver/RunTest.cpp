// The driver's front door and its run as a user sees them: usage, banner,
// exit status, the failures that end a run before any file is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverHarness.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kUsage =
    "Usage: nvdriver [-v] PathName [-m Mask] [-s] [-u UserPW] [-o OwnerPW] [-uf File] [-of File] [-no] [-ns] "
    "[-np] [-ne] [-nc] [-nn] [-na] [-nx] [-nw] [-lz] [-ct] [-dt] [-ts] [-to TimeOut] [-j Jobs] [-l LogFile] "
    "[-fl ListFile] [-r ResultFile] [-ck]\n";

// Nothing was started and nothing written: no runtime entries, no temp files, no log.
void ExpectNothingStarted(const Sandbox& box) {
    EXPECT_EQ(ListFolder(box.RuntimeDir()), Strings{});
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
    EXPECT_FALSE(Exists(box.WorkDir() + "/run.log"));
}

TEST(DriverFrontDoor, UsageOnStandardErrorWithStatusOne) {
    Sandbox box{Sandbox::Role::kDriver};
    const std::string log = box.WorkDir() + "/run.log";
    for (const Strings& args :
         {Strings{}, Strings{"-s", "-np"}, Strings{"-m", "*.pdf", "-l", log}, Strings{"-u", "-l", log}}) {
        ProgramResult r = box.RunBuildDriver(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.out, "");
        ExpectNothingStarted(box);
    }
}

// The README shows the usage line as the program prints it.
TEST(DriverFrontDoor, ReadmeShowsTheUsageLine) {
    const std::string readme = ReadFile(std::string(NV_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    EXPECT_NE(readme.find("\n    " + kUsage), std::string::npos);
}

TEST(DriverFrontDoor, VersionWinsOverEverythingElse) {
    Sandbox box{Sandbox::Role::kDriver};
    const std::string log = box.WorkDir() + "/run.log";
    for (const Strings& args : {Strings{"-v"}, Strings{box.WorkDir(), "-v", "-s", "-l", log},
                                Strings{"-l", log, "-np", "-v", box.WorkDir()}}) {
        ProgramResult r = box.RunBuildDriver(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        Strings lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0], "nvdriver");
        EXPECT_EQ(lines[1].substr(0, 1), "\t");
        EXPECT_EQ(r.err.back(), '\n');
        ExpectNothingStarted(box);
    }
}

TEST(DriverRun, NoServerEndsTheRunBeforeTheWalk) {
    Sandbox box{Sandbox::Role::kDriver};
    WriteText(box.WorkDir() + "/a.pdf", "%PDF-1.4\n");
    ProgramResult r = box.RunDriver({box.WorkDir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    RunLog log = ParseLog(r.err);
    EXPECT_TRUE(log.launchError);
    EXPECT_TRUE(log.started);
    EXPECT_FALSE(log.finished);
    EXPECT_EQ(log.body, Strings{"Error: cannot connect to DDE Server: No Conv Established"});
}

TEST(DriverRun, ListOnlyStillNeedsTheServer) {
    Sandbox box{Sandbox::Role::kDriver};
    ProgramResult r = box.RunDriver({box.WorkDir(), "-ts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ParseLog(r.err).body, Strings{"Error: cannot connect to DDE Server: No Conv Established"});
}

TEST(DriverRun, PasswordLongerThanTheFieldRefusesTheRun) {
    const std::string tooLong(256, 'p');
    for (const Strings& passwords : {Strings{"-u", tooLong}, Strings{"-o", tooLong}}) {
        Sandbox box{Sandbox::Role::kDriver};
        box.StartPlugin();
        WriteText(box.WorkDir() + "/a.pdf", "%PDF-1.4\n");
        Strings args{box.WorkDir()};
        args.insert(args.end(), passwords.begin(), passwords.end());
        ProgramResult r = box.RunDriver(args);
        EXPECT_EQ(r.status, 1);
        RunLog log = ParseLog(r.err);
        EXPECT_TRUE(log.started);
        EXPECT_FALSE(log.finished);
        EXPECT_EQ(log.body, Strings{"Error: password too long"});
        EXPECT_EQ(box.RecordedCommands(), Strings{});
        EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
    }
}

TEST(DriverRun, EmptyFolderStartsAndFinishesWithStatusZero) {
    Sandbox box{Sandbox::Role::kDriver};
    box.StartPlugin();
    ProgramResult r = box.RunDriver({box.WorkDir()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    RunLog log = ParseLog(r.err);
    EXPECT_TRUE(log.launchError);
    EXPECT_TRUE(log.started);
    EXPECT_TRUE(log.finished);
    EXPECT_EQ(log.body, Strings{});
}

}  // namespace

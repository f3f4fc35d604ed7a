// The driver in hostile or untidy surroundings: job files that earlier runs
// left behind, other drivers running at the same time, an unsafe per-user
// socket folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DriverHarness.h"
#include "support/Deadline.h"
#include "Win32Api.h"

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// A job block as a run writes it: header, paths and a password.
std::string JobBlockBytes(const std::string& magic = "KVRN", size_t size = 1320) {
    std::string bytes(1320, '\0');
    bytes.replace(0, 4, magic);
    bytes[4] = 1;
    bytes[8] = static_cast<char>(1320 & 0xFF);
    bytes[9] = static_cast<char>(1320 >> 8);
    bytes.replace(12, 10, "/x/doc.pdf");
    bytes.replace(534, 9, "secret-pw");
    bytes.resize(size, '\0');
    return bytes;
}

void WriteJobFile(const std::string& path, const std::string& bytes) {
    WriteText(path, bytes);
    ::chmod(path.c_str(), 0600);
}

class SurroundingsTest : public DocsFolderTest {
protected:
    void SetUp() override {
        DocsFolderTest::SetUp();
        AddFile("a.pdf");
    }
    std::string Temp(const std::string& name) const { return box.TempDir() + "/" + name; }
};

TEST_F(SurroundingsTest, StaleJobFilesOfThisUserAreRemovedAtTheStart) {
    WriteJobFile(Temp("nv1A2B.tmp"), JobBlockBytes());
    WriteJobFile(Temp("nvF.tmp"), JobBlockBytes());
    // Files that only look like job files, or that someone still has open.
    WriteJobFile(Temp("nv1A2G.tmp"), JobBlockBytes());      // not a hex number
    WriteJobFile(Temp("nv12345.tmp"), JobBlockBytes());     // five digits
    WriteJobFile(Temp("nvab.tmp"), JobBlockBytes());        // lower case
    WriteJobFile(Temp("xy12.tmp"), JobBlockBytes());        // another prefix
    WriteJobFile(Temp("nv21.tmp"), JobBlockBytes("KVRX"));  // another header
    WriteJobFile(Temp("nv22.tmp"), JobBlockBytes("KVRN", 1319));
    WriteJobFile(Temp("nv23.tmp"), JobBlockBytes("KVRN", 1321));
    const std::string elsewhere = box.WorkDir() + "/kept.blk";
    WriteJobFile(elsewhere, JobBlockBytes());
    ASSERT_EQ(::symlink(elsewhere.c_str(), Temp("nv24.tmp").c_str()), 0);  // a link is not followed
    WriteJobFile(Temp("nv25.tmp"), JobBlockBytes());
    ASSERT_EQ(::link(Temp("nv25.tmp").c_str(), (box.RuntimeDir() + "/other-name").c_str()), 0);
    WriteJobFile(Temp("nv26.tmp"), JobBlockBytes());
    HANDLE held = CreateFileA(Temp("nv26.tmp").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << "the file held open as the host holds a job file";

    box.StartPlugin();
    ProgramResult r = box.RunDriver({folder, "-ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseLog(r.err).body, Strings{folder + "/a.pdf"}) << "the clean-up is not logged";
    EXPECT_FALSE(Exists(Temp("nv1A2B.tmp")));
    EXPECT_FALSE(Exists(Temp("nvF.tmp")));
    EXPECT_EQ(ListFolder(box.TempDir()),
              (Strings{"nv12345.tmp", "nv1A2G.tmp", "nv21.tmp", "nv22.tmp", "nv23.tmp", "nv24.tmp",
                       "nv25.tmp", "nv26.tmp", "nvab.tmp", "xy12.tmp"}));
    EXPECT_EQ(ReadFile(elsewhere), JobBlockBytes());
    CloseHandle(held);

    // Once no one holds it, the next run takes it away.
    r = box.RunDriver({folder, "-ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Exists(Temp("nv26.tmp")));
}

TEST_F(SurroundingsTest, JobFileOfAnotherUserIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    // The driver runs as root here; the file belongs to a user id that no
    // process of this test has.
    const uid_t other = 4242;
    WriteJobFile(Temp("nv31.tmp"), JobBlockBytes());
    ASSERT_EQ(::chown(Temp("nv31.tmp").c_str(), other, other), 0);
    box.StartPlugin();
    ProgramResult r = box.RunDriver({folder, "-ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Exists(Temp("nv31.tmp")));
}

TEST_F(SurroundingsTest, JobFilesOfLiveRunsSurviveAnotherDriversStart) {
    // Two runs take turns at a plug-in that is slow with each job: while it
    // holds one run's job file, the other's waits, closed, for its turn.
    // Drivers that start meanwhile must take neither for stale. (The plug-in
    // must answer their connections between jobs, so it cannot be held until
    // released.)
    const std::string second = box.WorkDir() + "/second";
    MakeDirs(second);
    for (const char* name : {"b.pdf", "c.pdf"}) {
        WriteText(folder + "/" + name, "%PDF-1.4\n");
        WriteText(second + "/" + name, "%PDF-1.4\n");
    }
    WriteText(second + "/a.pdf", "%PDF-1.4\n");
    box.StartPlugin({"", false, 700});
    const pid_t firstDriver = box.StartDriver({folder, "-u", "first pw"}, "first");
    const pid_t secondDriver = box.StartDriver({second, "-u", "second pw"}, "second");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ListFolder(box.TempDir()).size() == 2; }))
        << "never two jobs in flight";

    const std::string empty = box.WorkDir() + "/empty";
    MakeDirs(empty);
    for (int i = 0; i < 3; ++i) {
        ProgramResult r = box.RunDriver({empty, "-ts"});
        EXPECT_EQ(r.status, 0) << r.err;
    }

    EXPECT_EQ(testsupport::WaitFor(firstDriver, 120), 0) << ReadFile(box.Root() + "/first.err");
    EXPECT_EQ(testsupport::WaitFor(secondDriver, 120), 0) << ReadFile(box.Root() + "/second.err");
    // Only path lines: every job file reached the plug-in and came back.
    EXPECT_EQ(ParseLog(ReadFile(box.Root() + "/first.err")).body,
              (Strings{folder + "/a.pdf", folder + "/b.pdf", folder + "/c.pdf"}));
    EXPECT_EQ(ParseLog(ReadFile(box.Root() + "/second.err")).body,
              (Strings{second + "/a.pdf", second + "/b.pdf", second + "/c.pdf"}));
    EXPECT_EQ(box.RecordedBlocks().size(), 6u);
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
}

TEST_F(SurroundingsTest, UnsafeSocketFolderIsNamedBeforeTheRunFails) {
    const std::string dde = box.RuntimeDir() + "/dde";
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"open to everyone",
         [&] {
             MakeDirs(dde);
             ::chmod(dde.c_str(), 0777);
         },
         "writable by other users (mode 0777)"},
        {"a link",
         [&] {
             MakeDirs(box.WorkDir() + "/real-dde");
             ::chmod((box.WorkDir() + "/real-dde").c_str(), 0700);
             ::symlink((box.WorkDir() + "/real-dde").c_str(), dde.c_str());
         },
         "it is a symbolic link"},
        {"a file", [&] { WriteText(dde, "not a folder"); }, "it is not a folder"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's",
                         [&] {
                             MakeDirs(dde);
                             ::chmod(dde.c_str(), 0700);
                             ::chown(dde.c_str(), 4242, 4242);
                         },
                         "owned by user 4242"});
    } else {
        std::printf("skipped the other owner's folder: giving a folder away needs root\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dde);
        c.make();
        ProgramResult r = box.RunDriver({folder});
        EXPECT_EQ(r.status, 1);
        const Strings lines = Lines(r.err);
        ASSERT_GE(lines.size(), 4u) << r.err;
        EXPECT_EQ(lines[0], "Error: the folder " + dde + " is not safe: " + c.reason);
        EXPECT_EQ(lines[1], "Error: cannot launch Acrobat");
        EXPECT_EQ(lines[2].rfind("Start at: ", 0), 0u) << lines[2];
        EXPECT_EQ(lines[3].rfind("Error: cannot connect to DDE Server: ", 0), 0u) << lines[3];
        EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
    }
    fs::remove_all(dde);
}

}  // namespace

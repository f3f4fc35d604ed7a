// Faults around the files themselves: the disk full during a save, files and
// folders that cannot be written, files that change between the walk and
// their job, and a host slower than the driver's time-out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "FaultRun.h"
#include "support/Deadline.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

class FaultsFiles : public FaultRun {};

std::vector<std::string> Following(const std::vector<std::string>& lines, const std::string& path) {
    std::vector<std::string> after;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != path) continue;
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("Error: ", 0) == 0; ++j) after.push_back(lines[j]);
    }
    return after;
}

TEST_F(FaultsFiles, DiskFullDuringASaveNamesItAndKeepsTheOriginal) {
    // A file-size limit that the driver hands down to the host it starts:
    // the small document fits, the large one does not.
    const std::string tree = sandbox_.MakeFolder("tree");
    Place("images.pdf", tree, "a-large.pdf");
    Place("text.pdf", tree, "b-small.pdf");
    const auto before = Snapshot(tree);
    const size_t limit = before.at("b-small.pdf").size() * 3;
    ASSERT_LT(limit, before.at("a-large.pdf").size());

    ProgramResult run = testsupport::RunThroughFiles({"prlimit", "--fsize=" + std::to_string(limit), "--",
                                         testsupport::BuildBin() + "/nvdriver", tree, "-u", kUser, "-o", kOwner});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = FileLines(run.err);
    const std::vector<std::string> large = Following(lines, tree + "/a-large.pdf");
    ASSERT_EQ(large.size(), 1u) << run.err;
    EXPECT_NE(large[0].find(tree + "/a-large.pdf"), std::string::npos) << large[0];
    EXPECT_NE(large[0].find("file too large"), std::string::npos) << large[0];
    EXPECT_TRUE(Following(lines, tree + "/b-small.pdf").empty()) << run.err;
    EXPECT_EQ(testsupport::ReadFile(tree + "/a-large.pdf"), before.at("a-large.pdf"));
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), 1);
    EXPECT_TRUE(testsupport::IsRunning(Host())) << "the host did not survive the limit";
}

TEST_F(FaultsFiles, FilesThatChangeBetweenTheWalkAndTheirJobGetTheirOwnError) {
    const std::string tree = sandbox_.MakeFolder("tree");
    for (int i = 0; i < 12; ++i) Place("images.pdf", tree, "a" + std::to_string(10 + i) + ".pdf");
    Place("text.pdf", tree, "x-vanishes.pdf");
    Place("text.pdf", tree, "y-becomes-folder.pdf");
    Place("text.pdf", tree, "z-last.pdf");
    auto before = Snapshot(tree);

    // The walk collects everything before the first job; once the first file
    // is logged, two of the later ones change under the driver.
    const std::string log = sandbox_.Root() + "/driver.log";
    pid_t driver = DriveInBackground({tree, "-s", "-u", kUser, "-o", kOwner, "-ct", "-lz"}, log);
    ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(log).find(tree + "/a10.pdf") != std::string::npos; },
                          [&] { return !testsupport::IsRunning(driver); }))
        << testsupport::ReadFile(log);
    fs::remove(tree + "/x-vanishes.pdf");
    fs::remove(tree + "/y-becomes-folder.pdf");
    fs::create_directory(tree + "/y-becomes-folder.pdf");
    ASSERT_EQ(testsupport::WaitFor(driver, 120), 0) << testsupport::ReadFile(log);
    const std::vector<std::string> lines = FileLines(testsupport::ReadFile(log));
    ASSERT_NE(testsupport::ReadFile(log).find(tree + "/z-last.pdf"), std::string::npos) << "the walk changed";

    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {"x-vanishes.pdf", ""},
        {"y-becomes-folder.pdf", "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> errors = Following(lines, tree + "/" + c.name);
        ASSERT_EQ(errors.size(), 1u) << testsupport::ReadFile(log);
        EXPECT_NE(errors[0].find(tree + "/" + c.name), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
    EXPECT_TRUE(Following(lines, tree + "/z-last.pdf").empty()) << "the run did not go on";
    before.erase("x-vanishes.pdf");
    before.erase("y-becomes-folder.pdf");
    fs::remove(tree + "/y-becomes-folder.pdf");
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), 13);
}

TEST_F(FaultsFiles, ReadOnlyFilesAndFoldersGetTheirOwnErrorAndStayAsTheyAre) {
    const std::string tree = sandbox_.MakeFolder("tree");
    const std::string locked = tree + "/locked";
    ASSERT_TRUE(fs::create_directory(locked));
    Place("text.pdf", tree, "a-writable.pdf");
    Place("images.pdf", tree, "b-read-only.pdf");
    Place("text.pdf", tree, "c-writable.pdf");
    Place("text.pdf", locked, "in-locked.pdf");
    ASSERT_EQ(::chmod((tree + "/b-read-only.pdf").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const auto before = Snapshot(tree);

    ProgramResult run = Drive({tree, "-s", "-u", kUser, "-o", kOwner});
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = FileLines(run.err);
    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {"a-writable.pdf", ""},
        {"b-read-only.pdf", "the file is read-only"},
        {"c-writable.pdf", ""},
        {"locked/in-locked.pdf", "the folder is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tree + "/" + c.name;
        const std::vector<std::string> errors = Following(lines, path);
        if (c.reason.empty()) {
            EXPECT_TRUE(errors.empty()) << run.err;
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_EQ(errors[0], "Error: cannot save " + path + ": " + c.reason);
        EXPECT_EQ(testsupport::ReadFile(path), before.at(c.name));
    }
    EXPECT_EQ(fs::status(tree + "/b-read-only.pdf").permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), 2);
}

TEST_F(FaultsFiles, HostSlowerThanTheTimeOutEndsTheRunAndFinishesTheFile) {
    const std::string tree = sandbox_.MakeFolder("tree");
    Place("images.pdf", tree, "a.pdf");
    Place("images.pdf", tree, "b.pdf");
    const auto before = Snapshot(tree);
    // Start the host first, so that only the job is timed.
    ASSERT_EQ(Drive({sandbox_.MakeFolder("empty")}).status, 0);

    ProgramResult run = Drive({tree, "-u", kUser, "-o", kOwner, "-ct", "-lz", "-to", "1"});
    const std::vector<std::string> lines = FileLines(run.err);
    // Each file: its path, the time-out; then either the driver had its job
    // file back before the host took it and the run goes on, or the host still
    // held it, the driver cannot take it back, and the run ends there once the
    // host has let go of it and finished the file.
    size_t at = 0;
    bool ended = false;
    for (const char* name : {"a.pdf", "b.pdf"}) {
        if (ended) break;
        ASSERT_LT(at + 1, lines.size()) << run.err;
        EXPECT_EQ(lines[at], tree + "/" + name) << run.err;
        EXPECT_EQ(lines[at + 1], "Error: cannot execute DDE Command: Exec Ack Time Out") << run.err;
        at += 2;
        if (at < lines.size() && lines[at].rfind("system error: ", 0) == 0) {
            ended = true;
            ++at;
            // The system's text ends in its own line break, so an empty line follows.
            if (at < lines.size() && (lines[at].empty() || lines[at] == "\r")) ++at;
            // Once the host let go of the job file: what it made of the file.
            ASSERT_LT(at, lines.size()) << run.err;
            EXPECT_EQ(lines[at], "Error: the job ended after the time-out: secured") << run.err;
            ++at;
        }
    }
    EXPECT_EQ(at, lines.size()) << run.err;
    EXPECT_EQ(run.status, ended ? 1 : 0) << run.err;

    // A job with the default time-out waits behind whatever the host still
    // does; after it every file is whole or complete.
    const std::string last = sandbox_.MakeFolder("last");
    Place("text.pdf", last, "c.pdf");
    ASSERT_EQ(Drive({last, "-u", kUser}).status, 0);
    ExpectWholeOrSecured(tree, before);
    for (const std::string& job : JobFilesLeft()) {
        struct stat info {};
        ASSERT_EQ(::stat(job.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << job;
    }
    ExpectNoPasswordInLogs({run.err});
}

}  // namespace
}  // namespace testsupport

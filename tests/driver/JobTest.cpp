// The per-file job against the fake plug-in: the block and command it sends,
// the temporary file's life, and every answer the plug-in can give.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DriverHarness.h"
#include "support/Deadline.h"
#include "Win32Api.h"

namespace {

using Strings = std::vector<std::string>;

const size_t kBlockSize = 1320;

// The system's own text for an error code, as the driver logs it.
std::string SystemText(DWORD code) {
    LPSTR text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0,
                   reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string copy = text ? text : "";
    LocalFree(text);
    return copy;
}

// A block as the format lays it out, built from the offsets alone.
struct ExpectedBlock {
    std::string path;
    std::string user;
    std::string owner;
    uint32_t permissions = 0xFFFFFFFCu;
    uint32_t linearize = 0, createThumbnails = 0, deleteThumbnails = 0;

    std::string Bytes() const {
        std::string b(kBlockSize, '\0');
        auto text = [&b](size_t offset, const std::string& t) { b.replace(offset, t.size(), t); };
        auto word = [&b](size_t offset, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[offset + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        text(0, "KVRN");
        word(4, 1);
        word(8, 1320);
        text(12, path);
        text(273, path);
        text(534, user);
        text(790, owner);
        word(1048, permissions);
        word(1052, linearize);
        word(1056, createThumbnails);
        word(1060, deleteThumbnails);
        return b;
    }
};

class JobTest : public DocsFolderTest {
protected:
    ProgramResult Run(Strings options) {
        Strings args{folder};
        args.insert(args.end(), options.begin(), options.end());
        ProgramResult r = box.RunDriver(args);
        EXPECT_EQ(r.out, "");
        return r;
    }

    // The job file a command names, checked against the command's exact form.
    std::string JobFileOf(const std::string& command) {
        const std::string head = "[norvastel(\"", tail = std::string("\")]") + '\0';
        EXPECT_EQ(command.compare(0, head.size(), head), 0) << command;
        EXPECT_GE(command.size(), head.size() + tail.size());
        EXPECT_EQ(command.substr(command.size() - tail.size()), tail);
        return command.substr(head.size(), command.size() - head.size() - tail.size());
    }
};

TEST_F(JobTest, BlockAndCommandCarryTheSettings) {
    const std::string path = AddFile("a.pdf");
    box.StartPlugin();
    ProgramResult r = Run({"-u", "user pw", "-o", "owner pw", "-np", "-nw", "-lz", "-ct", "-dt", "-no"});
    EXPECT_EQ(r.status, 0) << r.err;
    RunLog log = ParseLog(r.err);
    EXPECT_TRUE(log.finished);
    EXPECT_EQ(log.body, Strings{path});

    Strings commands = box.RecordedCommands(), blocks = box.RecordedBlocks();
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_EQ(blocks.size(), 1u);
    ExpectedBlock expected{path, "user pw", "owner pw", 0xFFFF7FF8u, 1, 1, 1};
    EXPECT_EQ(blocks[0], expected.Bytes());
    EXPECT_EQ(blocks[0].substr(1046, 2), std::string(2, '\0'));

    // The job file was the driver's own, in its temporary folder, and is gone.
    const std::string jobFile = JobFileOf(commands[0]);
    EXPECT_EQ(jobFile.rfind(box.TempDir() + "/nv", 0), 0u) << jobFile;
    EXPECT_EQ(commands[0], "[norvastel(\"" + jobFile + "\")]" + std::string(1, '\0'));
    EXPECT_FALSE(Exists(jobFile));
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
}

TEST_F(JobTest, NoSettingsAsksForNoSecurityChange) {
    const std::string path = AddFile("a.pdf");
    box.StartPlugin();
    ProgramResult r = Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    Strings blocks = box.RecordedBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], ExpectedBlock{path}.Bytes());
}

TEST_F(JobTest, LongestPasswordIsSentWhole) {
    const std::string path = AddFile("a.pdf");
    const std::string user(255, 'u'), owner(255, 'o');
    box.StartPlugin();
    ProgramResult r = Run({"-u", user, "-o", owner, "-nc"});
    EXPECT_EQ(r.status, 0) << r.err;
    Strings blocks = box.RecordedBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (ExpectedBlock{path, user, owner, 0xFFFFFFECu}.Bytes()));
}

TEST_F(JobTest, EachFileGetsItsOwnJobInListOrder) {
    const std::string a = AddFile("a.pdf"), b = AddFile("b 100%s%n.pdf");
    box.StartPlugin();
    ProgramResult r = Run({"-to", "5000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseLog(r.err).body, (Strings{a, b}));
    Strings commands = box.RecordedCommands(), blocks = box.RecordedBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], ExpectedBlock{a}.Bytes());
    EXPECT_EQ(blocks[1], ExpectedBlock{b}.Bytes());
    EXPECT_NE(JobFileOf(commands[0]), JobFileOf(commands[1]));
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
}

TEST_F(JobTest, RelativeFolderIsSentAsAFullPath) {
    // The plug-in runs in a folder of its own: a path relative to the driver's
    // folder would name another file there, or none.
    const std::string path = AddFile("a.pdf");
    const std::string relative = std::filesystem::relative(folder, std::filesystem::current_path()).string();
    ASSERT_NE(relative.front(), '/');
    box.StartPlugin();
    ProgramResult r = box.RunDriver({relative});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseLog(r.err).body, Strings{relative + "/a.pdf"})
        << "the log shows the path as the walk formed it";
    Strings blocks = box.RecordedBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    // Joined to the driver's folder with its "." and ".." taken out.
    const std::string full = std::filesystem::weakly_canonical(path).string();
    ASSERT_EQ(full, path) << "the sandbox lies under a link: this test needs a plain path";
    EXPECT_EQ(blocks[0], ExpectedBlock{full}.Bytes());
}

TEST_F(JobTest, FolderGivenWithDotsFromADeepFolderFits) {
    // Run from a folder so deep that its path with "../" added would not fit
    // a job block, the short relative name still names a short full path.
    const std::string path = AddFile("a.pdf");
    std::string deep = box.WorkDir() + "/deep";
    while (deep.size() < 300) deep += "/" + std::string(40, 'd');
    MakeDirs(deep);
    std::string up;
    for (std::string at = deep; at != box.WorkDir(); at = at.substr(0, at.rfind('/'))) up += "../";
    const std::string relative = up + "docs/./";
    box.StartPlugin();
    ProgramResult r = box.RunDriverIn(deep, {relative});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseLog(r.err).body, Strings{relative + "a.pdf"}) << r.err;
    Strings blocks = box.RecordedBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], ExpectedBlock{path}.Bytes());

    // A full path that is too long is named whole in the error line.
    const std::string longName = std::string(200, 'n') + ".pdf";
    WriteText(deep + "/" + longName, "%PDF-1.4\n");
    r = box.RunDriverIn(deep, {".", "-m", "n*.pdf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseLog(r.err).body,
              (Strings{"./" + longName, "Error: path too long: " + deep + "/" + longName}));
}

TEST_F(JobTest, PluginErrorTextIsLoggedAndTheRunGoesOn) {
    const std::string a = AddFile("a.pdf"), b = AddFile("b.pdf");
    box.StartPlugin({"This file is damaged and could not be repaired.", false, 0});
    ProgramResult r = Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    RunLog log = ParseLog(r.err);
    EXPECT_TRUE(log.finished);
    const std::string error = "Error: This file is damaged and could not be repaired.";
    EXPECT_EQ(log.body, (Strings{a, error, b, error}));
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
}

TEST_F(JobTest, RefusedCommandIsLoggedAndTheRunGoesOn) {
    const std::string a = AddFile("a.pdf"), b = AddFile("b.pdf");
    box.StartPlugin({"", true, 0});
    ProgramResult r = Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    RunLog log = ParseLog(r.err);
    EXPECT_TRUE(log.finished);
    const std::string error = "Error: cannot execute DDE Command: Not Processed";
    EXPECT_EQ(log.body, (Strings{a, error, b, error}));
    EXPECT_EQ(box.RecordedCommands().size(), 2u);
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
}

TEST_F(JobTest, PluginHoldingTheFilePastTheTimeOutEndsTheRun) {
    // The plug-in lets go of the file 1.3 s after the time-out, well inside
    // the driver's wait for it; then only once the driver has given up
    // waiting and ended. It answers no error and leaves the file as it was:
    // once it let go within the wait, the log says so.
    const struct {
        int holdMs;
        bool untilTheDriverEnds;
        size_t jobFilesLeft;
        const char* afterRelease;
    } cases[] = {{1500, false, 0, "Error: the job ended after the time-out: the file is unchanged\n"},
                 {0, true, 1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.untilTheDriverEnds ? "plug-in holding the job file until the driver has ended"
                                          : "plug-in holding the job file " + std::to_string(c.holdMs) + " ms");
        Sandbox sandbox{Sandbox::Role::kDriver};
        const std::string docs = sandbox.WorkDir() + "/docs";
        MakeDirs(docs);
        WriteText(docs + "/a.pdf", "%PDF-1.4\n");
        WriteText(docs + "/b.pdf", "%PDF-1.4\n");
        sandbox.StartPlugin({"", false, c.holdMs, c.untilTheDriverEnds});
        ProgramResult r = sandbox.RunDriver({docs, "-to", "200", "-u", "user pw"});
        EXPECT_EQ(r.status, 1);
        RunLog log = ParseLog(r.err);
        EXPECT_FALSE(log.finished);
        ASSERT_GE(log.body.size(), 3u) << r.err;
        EXPECT_EQ(log.body[0], docs + "/a.pdf");
        EXPECT_EQ(log.body[1], "Error: cannot execute DDE Command: Exec Ack Time Out");
        // The cause is the sharing rule: the plug-in still held the file.
        EXPECT_EQ(r.err.substr(r.err.find("system error: ")),
                  "system error: " + SystemText(ERROR_SHARING_VIOLATION) + "\n" + c.afterRelease);
        EXPECT_EQ(r.err.find("b.pdf"), std::string::npos);
        EXPECT_EQ(sandbox.RecordedCommands().size(), 1u);
        // The driver waited for the file rather than leave it with the
        // password, as long as its wait allowed.
        EXPECT_EQ(ListFolder(sandbox.TempDir()).size(), c.jobFilesLeft);
        if (c.untilTheDriverEnds) sandbox.ReleaseJob(1);
    }
}

TEST_F(JobTest, InterruptedDriverLeavesNoJobFileBehind) {
    // The block holds the passwords: an interrupt while a job is in flight
    // must not leave it in the temporary folder.
    AddFile("a.pdf");
    box.StartPlugin({"", false, 0, true});
    int job = 0;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        pid_t driver = box.StartDriver({folder, "-u", "user pw", "-o", "owner pw"});
        // The plug-in holds the job until the driver has been interrupted.
        ++job;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return box.RecordedCommands().size() == static_cast<size_t>(job); }))
            << "no job in flight";
        ASSERT_EQ(ListFolder(box.TempDir()).size(), 1u);
        kill(driver, signalNumber);
        // A first SIGINT or SIGTERM lets the job in flight end; SIGHUP ends the driver at once.
        if (signalNumber != SIGHUP) {
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !testsupport::SignalPending(driver, signalNumber); }));
            box.ReleaseJob(job);
        }
        int status = 0;
        ASSERT_EQ(waitpid(driver, &status, 0), driver);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber;
        EXPECT_EQ(ListFolder(box.TempDir()), Strings{}) << signalNumber;
        if (signalNumber == SIGHUP) box.ReleaseJob(job);
    }
}

// A runtime folder below base whose path is exactly length characters long.
std::string FolderOfLength(const std::string& base, size_t length) {
    std::string folder = base;
    while (folder.size() + 50 < length) folder += "/" + std::string(48, 'r');
    folder += "/" + std::string(length - folder.size() - 1, 'r');
    return folder;
}

// A job file that cannot be made ends the run: the system's error, then the
// folder it was to go in, and no file of the driver's is left there. The job
// files go to the runtime folder's "temp": each case has a sandbox of its own
// with the runtime folder it needs.
TEST_F(JobTest, JobFileThatCannotBeMadeEndsTheRun) {
    enum class Kind { kNoRoom, kNoFreeName, kFullDisk };
    const struct {
        const char* name;
        Kind kind;
        DWORD error;
    } cases[] = {
        {"no room for a name", Kind::kNoRoom, ERROR_BUFFER_OVERFLOW},
        {"no free name", Kind::kNoFreeName, ERROR_FILE_EXISTS},
        {"full disk", Kind::kFullDisk, ERROR_DISK_FULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox{Sandbox::Role::kDriver};
        const std::string docs = sandbox.WorkDir() + "/docs";
        MakeDirs(docs);
        WriteText(docs + "/a.pdf", "%PDF-1.4\n");
        WriteText(docs + "/b.pdf", "%PDF-1.4\n");
        Strings left;  // what the job files' folder holds after the run
        if (c.kind == Kind::kNoRoom) {
            sandbox.UseRuntimeDir(FolderOfLength(sandbox.RuntimeDir(), MAX_PATH - 5));
        } else if (c.kind == Kind::kNoFreeName) {
            // Room for names of one hex digit only, each of them taken by a file of someone's.
            sandbox.UseRuntimeDir(FolderOfLength(sandbox.RuntimeDir(), MAX_PATH - 1 - 8 - 5));
            MakeDirs(sandbox.TempDir());
            std::filesystem::permissions(sandbox.TempDir(), std::filesystem::perms::owner_all);
            for (const char* digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"}) {
                left.push_back(std::string("nv") + digit + ".tmp");
                WriteText(sandbox.TempDir() + "/" + left.back(), "");
            }
        } else {
            MakeDirs(sandbox.TempDir());
            std::filesystem::permissions(sandbox.TempDir(), std::filesystem::perms::owner_all);
            sandbox.SetDriverVariable("LD_PRELOAD", std::string(NV_TEST_BIN_DIR) + "/libnv_full_folder_shim.so");
            sandbox.SetDriverVariable("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
            sandbox.SetDriverVariable("NV_TEST_FULL_DIR", sandbox.TempDir());
        }
        sandbox.StartPlugin();
        ProgramResult r = sandbox.RunDriver({docs});
        EXPECT_EQ(r.status, 1);
        RunLog log = ParseLog(r.err);
        EXPECT_FALSE(log.finished);
        // The system's text ends in "\r\n", kept: the line splits at its
        // "\n", and the line's own makes an empty one.
        const std::string text = SystemText(c.error);
        EXPECT_EQ(log.body, (Strings{docs + "/a.pdf", "system error: " + text.substr(0, text.size() - 1), "",
                                     "Error: cannot create a job file in " + sandbox.TempDir() + "/"}))
            << r.err;
        EXPECT_EQ(r.err.find("b.pdf"), std::string::npos);
        EXPECT_EQ(sandbox.RecordedCommands(), Strings{});
        if (std::filesystem::exists(sandbox.TempDir())) {
            EXPECT_EQ(ListFolder(sandbox.TempDir()), left);
        }
    }
}

TEST_F(JobTest, LongTempFolderGetsShortJobFileNames) {
    // A folder that leaves room for names with two hex digits at most: every
    // job of the batch still gets a file.
    const std::string a = AddFile("a.pdf"), b = AddFile("b.pdf"), c = AddFile("c.pdf");
    box.UseRuntimeDir(FolderOfLength(box.RuntimeDir(), MAX_PATH - 1 - 9 - 5));
    const std::string temp = box.TempDir();
    ASSERT_EQ(temp.size() + 9, MAX_PATH - 1u) << "\"/nvXX.tmp\" after it fills the path";
    box.StartPlugin();
    ProgramResult r = Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseLog(r.err).body, (Strings{a, b, c}));
    Strings commands = box.RecordedCommands();
    ASSERT_EQ(commands.size(), 3u);
    for (const std::string& command : commands) EXPECT_EQ(JobFileOf(command).rfind(temp + "/nv", 0), 0u);
    EXPECT_EQ(ListFolder(temp), Strings{});
}

TEST_F(JobTest, LongestTimeOutStillWaitsForTheAnswer) {
    const std::string a = AddFile("a.pdf");
    box.StartPlugin({"", false, 300});
    ProgramResult r = Run({"-to", "2147483647"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseLog(r.err).body, Strings{a});
}

TEST_F(JobTest, ListOnlyLogsThePathsAndSendsNothing) {
    const std::string a = AddFile("a.pdf"), b = AddFile("b.pdf");
    box.StartPlugin();
    ProgramResult r = Run({"-ts", "-u", "secret"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseLog(r.err).body, (Strings{a, b}));
    EXPECT_EQ(box.RecordedCommands(), Strings{});
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
}

}  // namespace

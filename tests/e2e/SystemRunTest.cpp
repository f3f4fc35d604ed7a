// End to end: nvdriver, pdfhost started by activation, the Norvastel plug-in,
// real PDFs, checked with qpdf and pdfinfo.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "loop/SocketAddress.h"
#include "support/Deadline.h"
#include "support/DriverLog.h"
#include "support/EnvironmentSetting.h"
#include "support/PdfReaders.h"
#include "support/SavePause.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// The two passwords differ, so a check that finds the owner password accepted cannot be passed by
// a file that took the user password for both roles.
const char kUser[] = "U-secret";
const char kOwner[] = "O-secret";

// Each test gets a sandbox and a set of fixture PDFs of its own. A fatal failure in SetUp keeps
// the test body from running, so the bodies can rely on the fixtures being there.
class SystemRun : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures_ = sandbox_.MakeFolder("fixtures");
        ProgramResult made = RunThroughFiles({FixtureMaker(), fixtures_});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Copies fixtures into folder under the given names.
    void Place(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
        // A name may hold folders: "sub/c.pdf" has its parent made first. Placing the same name
        // twice in one folder throws, because copy_file does not overwrite by default.
        for (const auto& [fixture, name] : files) {
            fs::create_directories(fs::path(folder + "/" + name).parent_path());
            fs::copy_file(fixtures_ + "/" + fixture, folder + "/" + name);
        }
    }

    // Lists what lies directly in the sandbox's temporary folder. Tests expect it empty after a
    // run, which shows that nobody left a working file behind.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sandbox_.TempDir()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    Sandbox sandbox_;
    std::string fixtures_;
};

// Returns what qpdf prints on standard output and drops its exit status. A refused password
// therefore shows as a missing line in the caller's search, not as a failure here.
std::string Encryption(const std::string& path, const std::string& password) {
    return RunThroughFiles({"qpdf", "--password=" + password, "--show-encryption", path}).out;
}

// qpdf prints the permission word as a signed 32-bit number, so 0xFFFFFFFC becomes "P = -4". The
// newline belongs to the searched text: without it "P = -4" would also match "P = -44".
std::string P(uint32_t word) { return "P = " + std::to_string(static_cast<int32_t>(word)) + "\n"; }

// text with every place of from replaced by to.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again. from must not be empty, since an empty text is found at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The number of pages that carry a thumbnail image.
int ThumbnailCount(const std::string& path, const std::string& password) {
    // QDF form without object streams leaves the page dictionaries as plain text, which makes a
    // text search enough. "-" sends the file to standard output, and the blank after "/Thumb"
    // keeps longer names that begin the same way out of the count.
    ProgramResult qdf = RunThroughFiles(
        {"qpdf", "--password=" + password, "--qdf", "--object-streams=disable", "--decrypt", path, "-"});
    return Count(qdf.out, "/Thumb ");
}

// Gives the whole line with pdfinfo's padding, so callers compare it with the padding included. It
// is empty when pdfinfo could not open the file with this password.
std::string PagesLine(const std::string& path, const std::string& password) {
    for (const std::string& line : Lines(RunThroughFiles({"pdfinfo", "-upw", password, path}).out))
        if (line.rfind("Pages:", 0) == 0) return line;
    return "";
}

bool Linearized(const std::string& path, const std::string& password) {
    return RunThroughFiles({"qpdf", "--password=" + password, "--check-linearization", path}).out.find(
               "no linearization errors") != std::string::npos;
}

void ExpectTimeLine(const std::string& line, const std::string& label) { EXPECT_TRUE(IsTimeLine(line, label)) << line; }

TEST_F(SystemRun, FreshBuildSecuresTheTreeAndASecondRunReusesTheHost) {
    std::string tree = sandbox_.MakeFolder("tree");
    // One file that is no PDF sits between good ones, and one real PDF has a name the mask does
    // not match, so the run has to get past the first and leave the second alone.
    Place(tree, {{"text.pdf", "a.pdf"}, {"images.pdf", "b.pdf"}, {"notpdf.pdf", "notes.pdf"},
                 {"text.pdf", "sub/c.pdf"}, {"text.pdf", "readme.txt"}});
    std::string notes = ReadFile(tree + "/notes.pdf");

    // The build's own driver, as a user runs it.
    ProgramResult run = RunThroughFiles({BuildBin() + "/nvdriver", tree, "-m", "*.pdf", "-s", "-u", kUser, "-o", kOwner, "-np",
                                "-nc", "-ct", "-lz"});
    // A document that cannot be opened is logged but does not fail the run: the status stays 0
    // although notes.pdf is refused.
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> log = Lines(run.err);
    // Two time lines, four document paths and one error make seven. The size is asserted because
    // the lines below index into the log.
    ASSERT_EQ(log.size(), 7u) << run.err;
    ExpectTimeLine(log[0], "Start");
    EXPECT_EQ(log[1], tree + "/a.pdf");
    EXPECT_EQ(log[2], tree + "/b.pdf");
    EXPECT_EQ(log[3], tree + "/notes.pdf");
    EXPECT_EQ(log[4], "Error: cannot open " + tree + "/notes.pdf: not a PDF file");
    EXPECT_EQ(log[5], tree + "/sub/c.pdf");
    ExpectTimeLine(log[6], "Finish");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(TempFiles().empty());

    for (const char* name : {"a.pdf", "b.pdf", "sub/c.pdf"}) {
        std::string path = tree + "/" + name;
        std::string shown = Encryption(path, kUser);
        EXPECT_NE(shown.find("R = 6"), std::string::npos) << name << shown;
        // -np clears 0x4 and -nc clears 0x10, which leaves 0xFFFFFFE8, printed as "P = -24".
        EXPECT_NE(shown.find(P(0xFFFFFFFCu & ~0x4u & ~0x10u)), std::string::npos) << name << shown;
        EXPECT_NE(Encryption(path, kOwner).find("Supplied password is owner password"), std::string::npos) << name;
        // qpdf answers through its exit status: 0 means a password is needed to open the file.
        EXPECT_EQ(RunThroughFiles({"qpdf", "--requires-password", path}).status, 0) << name;
        EXPECT_TRUE(Linearized(path, kUser)) << name;
        std::string pages = PagesLine(path, kUser);
        // "Pages:" is six characters long; std::stoi skips the padding behind it. Each page must
        // carry one thumbnail. Had pdfinfo refused the file, the empty line would make substr
        // throw and so fail the test.
        EXPECT_EQ(ThumbnailCount(path, kUser), std::stoi(pages.substr(6))) << name;
    }
    EXPECT_EQ(PagesLine(tree + "/b.pdf", kUser), "Pages:           3");
    EXPECT_EQ(ReadFile(tree + "/notes.pdf"), notes);
    // Status 2 of --is-encrypted means the file is not encrypted, 0 that it is.
    EXPECT_EQ(RunThroughFiles({"qpdf", "--is-encrypted", tree + "/readme.txt"}).status, 2) << "outside the mask";

    std::vector<pid_t> hosts = sandbox_.LoggedHosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_TRUE(IsRunning(hosts[0])) << "the host keeps running after the driver";

    std::string second = sandbox_.MakeFolder("second");
    Place(second, {{"text.pdf", "d.pdf"}});
    ProgramResult again = RunThroughFiles({BuildBin() + "/nvdriver", second, "-o", kOwner});
    EXPECT_EQ(again.status, 0) << again.err;
    // Start, one path and Finish: three lines mean that no error was logged. Other tests here
    // count on the same number.
    EXPECT_EQ(Lines(again.err).size(), 3u) << again.err;
    EXPECT_EQ(RunThroughFiles({"qpdf", "--is-encrypted", second + "/d.pdf"}).status, 0);
    // The log of hosts grows with each one started, so an unchanged list of process ids proves
    // that the first host served this run too.
    EXPECT_EQ(sandbox_.LoggedHosts(), hosts) << "the second run started another host";
}


// The activated host with its workers, and nvdriver -j on them: the same log
// and the same secured files as one job at a time.
TEST_F(SystemRun, JobsAtOnceOnTheActivatedPoolLogAsOneAtATime) {
    // The host counts as one of the three servers, so the log must show two workers started, as
    // checked at the end.
    std::string driver = sandbox_.SandboxDriver({"--workers", "3"});
    std::vector<std::pair<std::string, std::string>> files{{"text.pdf", "a.pdf"}, {"images.pdf", "b.pdf"},
                                                           {"notpdf.pdf", "c.pdf"}, {"text.pdf", "d.pdf"},
                                                           {"text.pdf", "e.pdf"}, {"images.pdf", "f.pdf"},
                                                           {"text.pdf", "sub/g.pdf"}};
    std::vector<std::string> logs;
    // The run with one job comes first and its log is the reference for the run with three. Both
    // go to the same host, on trees with equal contents.
    for (const char* jobs : {"1", "3"}) {
        std::string tree = sandbox_.MakeFolder(std::string("tree-") + jobs);
        Place(tree, files);
        ProgramResult run = RunThroughFiles({driver, tree, "-s", "-u", kUser, "-o", kOwner, "-np", "-j", jobs});
        EXPECT_EQ(run.status, 0) << run.err;
        const RunLog parsed = ParseLog(run.err);
        ASSERT_TRUE(parsed.started && parsed.finished && !parsed.launchError) << run.err;
        std::string log;
        // The trees are named "tree-1" and "tree-3", so their paths are replaced by one word;
        // otherwise the two logs could never be equal. The time lines are not part of what is
        // compared.
        for (const std::string& line : parsed.body) log += Replace(line, tree, "TREE") + "\n";
        logs.push_back(log);
        for (const auto& file : files) {
            if (file.first == "notpdf.pdf") continue;
            std::string path = tree + "/" + file.second;
            EXPECT_NE(Encryption(path, kUser).find("R = 6"), std::string::npos) << jobs << " " << path;
        }
        EXPECT_TRUE(TempFiles().empty()) << jobs;
    }
    EXPECT_EQ(logs[1], logs[0]);
    // Equal logs could both lack the error, so its presence is checked separately.
    EXPECT_NE(logs[0].find("Error: cannot open TREE/c.pdf: not a PDF file"), std::string::npos) << logs[0];
    EXPECT_EQ(sandbox_.LoggedHosts().size(), 1u) << "one activated host";
    EXPECT_EQ(Count(ReadFile(sandbox_.HostLog()), "worker started"), 2) << ReadFile(sandbox_.HostLog());
}

TEST_F(SystemRun, HostQuitsByItselfAfterItsIdleTime) {
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "1"});
    std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"text.pdf", "a.pdf"}});
    ProgramResult run = RunThroughFiles({driver, tree, "-o", kOwner});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<pid_t> hosts = sandbox_.LoggedHosts();
    ASSERT_EQ(hosts.size(), 1u);
    // The host gets no signal from the test; -1 would mean that it was still there when the wait
    // ran out. The log line checked next shows that it ended by its own quitting path.
    EXPECT_NE(WaitFor(hosts[0], 30), -1) << "the host did not quit by itself";
    EXPECT_NE(ReadFile(sandbox_.HostLog()).find("pdfhost quit"), std::string::npos);
}

// One driver option, or a group of them, with what the document must look like afterwards. The
// expectations are independent of each other, so a case also proves that an option has no side
// effect on the rest.
struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    uint32_t permissions;  // 0: not encrypted
    // True when the document must need kUser to open. When false, it is read with an empty
    // password.
    bool userPassword;
    bool linearized;
    bool thumbnails;
};

// GoogleTest finds this function by argument lookup and shows the case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const OptionCase& option, std::ostream* out) { *out << option.name; }

class EachOption : public SystemRun, public ::testing::WithParamInterface<OptionCase> {};

// The word with no restriction: all bits set but the lowest two. As a signed number it is -4.
const uint32_t kAll = 0xFFFFFFFCu;

// Each restriction clears one bit. All seven together clear 0x4, 0x8, 0x10, 0x20, 0x40, 0x80 and
// 0x8000, that is 0x80FC, which leaves 0xFFFF7F00. A restriction without a password still
// encrypts, while -lz and -ct alone do not, hence their 0. The names become test names, so they
// must be unique and made of letters and digits.
const OptionCase kOptions[] = {
    {"UserPassword", {"-u", kUser}, kAll, true, false, false},
    {"OwnerPassword", {"-o", kOwner}, kAll, false, false, false},
    {"NoPrint", {"-np"}, kAll & ~0x4u, false, false, false},
    {"NoEdit", {"-ne"}, kAll & ~0x8u, false, false, false},
    {"NoCopy", {"-nc"}, kAll & ~0x10u, false, false, false},
    {"NoNotes", {"-nn"}, kAll & ~0x20u, false, false, false},
    {"NoFill", {"-na"}, kAll & ~0x40u, false, false, false},
    {"NoExtract", {"-nx"}, kAll & ~0x80u, false, false, false},
    {"NoAssemble", {"-nw"}, kAll & ~0x8000u, false, false, false},
    {"AllRestrictions", {"-np", "-ne", "-nc", "-nn", "-na", "-nx", "-nw"}, 0xFFFF7F00u, false, false, false},
    {"Linearize", {"-lz"}, 0, false, true, false},
    {"CreateThumbnails", {"-ct"}, 0, false, false, true},
};

TEST_P(EachOption, SecuresAsAsked) {
    const OptionCase& option = GetParam();
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "1"});
    std::string tree = sandbox_.MakeFolder("tree");
    // This fixture has three pages, which is where the 3 in the thumbnail and page checks comes
    // from.
    Place(tree, {{"images.pdf", "doc.pdf"}});
    std::string path = tree + "/doc.pdf";
    std::vector<std::string> args{driver, tree};
    args.insert(args.end(), option.options.begin(), option.options.end());
    ProgramResult run = RunThroughFiles(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 3u) << run.err;
    EXPECT_TRUE(TempFiles().empty());

    // A document secured with restrictions or an owner password alone still opens for everyone, so
    // the empty password has to work for the readers below.
    std::string password = option.userPassword ? kUser : "";
    if (option.permissions != 0) {
        EXPECT_NE(Encryption(path, password).find(P(option.permissions)), std::string::npos)
            << Encryption(path, password);
    } else {
        EXPECT_EQ(RunThroughFiles({"qpdf", "--is-encrypted", path}).status, 2);
    }
    // Only status 0 means that a password is needed. An unencrypted file and one that opens with
    // the empty password give other values, and both count as false here.
    EXPECT_EQ(RunThroughFiles({"qpdf", "--requires-password", path}).status == 0, option.userPassword);
    EXPECT_EQ(Linearized(path, password), option.linearized);
    EXPECT_EQ(ThumbnailCount(path, password), option.thumbnails ? 3 : 0);
    EXPECT_EQ(PagesLine(path, password), "Pages:           3");
}

INSTANTIATE_TEST_SUITE_P(Options, EachOption, ::testing::ValuesIn(kOptions),
                         [](const ::testing::TestParamInfo<OptionCase>& param) { return param.param.name; });

TEST_F(SystemRun, FolderGivenRelativeToTheDriversFolder) {
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "1"});
    std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"text.pdf", "a.pdf"}});
    // The driver inherits this process's current folder, so the path is made relative to that
    // folder. The assertion after it makes sure the test does not run on an absolute path by
    // accident.
    const std::string relative = fs::relative(tree, fs::current_path()).string();
    ASSERT_NE(relative.front(), '/');
    ProgramResult run = RunThroughFiles({driver, relative, "-u", kUser});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> log = Lines(run.err);
    ASSERT_EQ(log.size(), 3u) << run.err;
    // The log shows the path as it was given, while the check on the absolute path proves that the
    // host, a process of its own, found the same file.
    EXPECT_EQ(log[1], relative + "/a.pdf");
    EXPECT_NE(Encryption(tree + "/a.pdf", kUser).find("Supplied password is user password"), std::string::npos);
    EXPECT_TRUE(TempFiles().empty());
}

// Passwords typed on the driver's command line reach the file as they were
// typed: it opens with exactly those bytes in every reader, the longest the
// driver takes among them.
struct TypedPasswords {
    // Serves as the test's name, so it may hold letters, digits and underscores only.
    const char* label;
    std::string user;
    std::string owner;
};

void PrintTo(const TypedPasswords& c, std::ostream* out) { *out << c.label; }

class TypedPasswordRun : public SystemRun, public ::testing::WithParamInterface<TypedPasswords> {};

TEST_P(TypedPasswordRun, FilesOpenInEveryReaderWithThePasswordsAsTyped) {
    const TypedPasswords& c = GetParam();
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "1"});
    std::string tree = sandbox_.MakeFolder("tree");
    // Two documents in one run, so that the passwords are shown to stay intact after the first one
    // has been secured.
    Place(tree, {{"text.pdf", "a.pdf"}, {"text.pdf", "b.pdf"}});
    ProgramResult run = RunThroughFiles({driver, tree, "-u", c.user, "-o", c.owner, "-np"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"a.pdf", "b.pdf"}) {
        const std::string path = tree + "/" + name;
        // The result names the readers that failed, so an empty text means that none did, and a
        // failure shows at once which reader to look at.
        EXPECT_EQ(ReadersThatRefuse(path, c.user, PasswordRole::kUser, "Page 1"), "") << name;
        EXPECT_EQ(ReadersThatRefuse(path, c.owner, PasswordRole::kOwner, "Page 1"), "") << name;
    }
    EXPECT_TRUE(TempFiles().empty());
}

std::string Times(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// Literals are split after a hex escape because C++ takes every hex digit that follows into the
// escape: "\xA0b" would be one character too large to fit. In the second case 85 letters of 2
// bytes make 170. The PDF standard uses the first 127 bytes of a password at this encryption
// level, and 127 = 63 * 2 + 1 ends after the first byte of the 64th letter.
INSTANTIATE_TEST_SUITE_P(
    Passwords, TypedPasswordRun,
    ::testing::Values(
        // A no-break space, a soft hyphen and an emoji with its variation
        // selector; the owner password the longest the driver takes.
        TypedPasswords{"Unprepared", "a\xC2\xA0" "b\xC2\xAD" "c\xF0\x9F\x97\x9D\xEF\xB8\x8F", std::string(255, 'o')},
        // 170 bytes cut inside a letter; bytes that are not UTF-8.
        TypedPasswords{"LongAndNotUtf8", Times("\xC3\xA9", 85), "caf\xE9"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(SystemRun, DocumentWithoutPagesIsSecuredWithThumbnailsAsked) {
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "1"});
    std::string tree = sandbox_.MakeFolder("tree");
    // qpdf's --empty writes a valid document with no pages, so -ct finds nothing to draw. The
    // three log lines below show that this is not treated as an error.
    ASSERT_EQ(RunThroughFiles({"qpdf", "--empty", tree + "/empty.pdf"}).status, 0);
    ProgramResult run = RunThroughFiles({driver, tree, "-u", kUser, "-ct"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 3u) << run.err;
    EXPECT_NE(Encryption(tree + "/empty.pdf", kUser).find("Supplied password is user password"), std::string::npos);
}

TEST_F(SystemRun, DeleteThumbnailsAndListOnly) {
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "1"});
    std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"images.pdf", "doc.pdf"}});
    std::string path = tree + "/doc.pdf";
    // No password is set here, so the file stays unencrypted and the later runs can open it again.
    ASSERT_EQ(RunThroughFiles({driver, tree, "-ct"}).status, 0);
    ASSERT_EQ(ThumbnailCount(path, ""), 3);

    std::string withThumbnails = ReadFile(path);
    // -dt and -o would both change the file, so equal bytes afterwards prove that -ts holds back
    // each of them. Only the next run, without -ts, may remove the thumbnails.
    ProgramResult listed = RunThroughFiles({driver, tree, "-ts", "-dt", "-o", kOwner});
    EXPECT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(Lines(listed.err).size(), 3u) << listed.err;
    EXPECT_EQ(Lines(listed.err)[1], path);
    EXPECT_EQ(ReadFile(path), withThumbnails) << "a list-only run changed the file";

    ASSERT_EQ(RunThroughFiles({driver, tree, "-dt"}).status, 0);
    EXPECT_EQ(ThumbnailCount(path, ""), 0);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SystemRun, TwoDriversAtOnceShareOneHost) {
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "1"});
    std::string first = sandbox_.MakeFolder("first");
    std::string second = sandbox_.MakeFolder("second");
    // The drivers get different fixtures and options, and each has six files so that the runs have
    // time to overlap.
    for (int i = 0; i < 6; ++i) {
        Place(first, {{"images.pdf", "f" + std::to_string(i) + ".pdf"}});
        Place(second, {{"text.pdf", "s" + std::to_string(i) + ".pdf"}});
    }
    // Start returns while the driver is still running, so the second one begins beside the first.
    // Each has a log of its own, which keeps their lines apart.
    pid_t a = sandbox_.Start({driver, first, "-u", kUser, "-ct"}, sandbox_.Root() + "/first.log");
    pid_t b = sandbox_.Start({driver, second, "-u", kUser, "-lz"}, sandbox_.Root() + "/second.log");
    EXPECT_EQ(WaitFor(a, 120), 0) << ReadFile(sandbox_.Root() + "/first.log");
    EXPECT_EQ(WaitFor(b, 120), 0) << ReadFile(sandbox_.Root() + "/second.log");
    for (int i = 0; i < 6; ++i) {
        for (const std::string& path : {first + "/f" + std::to_string(i) + ".pdf", second + "/s" + std::to_string(i) + ".pdf"})
            EXPECT_NE(Encryption(path, kUser).find("Supplied password is user password"), std::string::npos) << path;
    }
    EXPECT_EQ(ReadFile(sandbox_.Root() + "/first.log").find("Error"), std::string::npos);
    EXPECT_EQ(ReadFile(sandbox_.Root() + "/second.log").find("Error"), std::string::npos);
    // Both drivers may ask for a host before one is up; still only one may have been started.
    EXPECT_EQ(sandbox_.LoggedHosts().size(), 1u);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SystemRun, HostNotRegistered) {
    std::string driver = sandbox_.UnregisteredDriver();
    std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"text.pdf", "a.pdf"}});
    std::string before = ReadFile(tree + "/a.pdf");
    ProgramResult run = RunThroughFiles({driver, tree});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> log = Lines(run.err);
    ASSERT_EQ(log.size(), 3u) << run.err;
    // The launch error comes ahead of the Start line. With no host there is no conversation, so no
    // document path and no Finish line follow.
    EXPECT_EQ(log[0], "Error: cannot launch Acrobat");
    ExpectTimeLine(log[1], "Start");
    EXPECT_EQ(log[2], "Error: cannot connect to DDE Server: No Conv Established");
    EXPECT_EQ(ReadFile(tree + "/a.pdf"), before);
    EXPECT_TRUE(sandbox_.LoggedHosts().empty());
}

// A folder under a short one of /tmp whose path is exactly length long, removed with the object.
class FolderOfLength {
public:
    // The pattern is 14 characters long, so a length of 20 gives 20 - 14 - 1 = 5 letters after the
    // slash. length must be at least 16: the subtraction is unsigned and would wrap below zero for
    // less than 15, and 15 would leave the name empty.
    explicit FolderOfLength(size_t length) {
        // mkdtemp writes the name it chose into this array, so it cannot be a constant string.
        char pattern[] = "/tmp/nv-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        base_ = pattern;
        path_ = base_ + "/" + std::string(length - base_.size() - 1, 'r');
        fs::create_directory(path_);
        // A runtime folder has to belong to its user alone, mode 0700, but create_directory leaves
        // the mode to the process's umask.
        fs::permissions(path_, fs::perms::owner_all);
    }
    ~FolderOfLength() { fs::remove_all(base_); }
    const std::string& Path() const { return path_; }

private:
    std::string base_;
    std::string path_;
};

TEST_F(SystemRun, RuntimeFoldersOfAnyLengthServeTheRun) {
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "5"});
    // A socket address holds 108 bytes of path on Linux. The folder of 200 is beyond that before
    // any socket name is added, and the other two are within it.
    for (size_t length : {20u, 80u, 200u}) {
        SCOPED_TRACE(length);
        FolderOfLength runtime(length);
        ASSERT_EQ(runtime.Path().size(), length);
        // Declared after the folder, so it is destroyed first and the variable's object never
        // outlives the folder it names.
        EnvironmentSetting setting("XDG_RUNTIME_DIR", runtime.Path().c_str());
        std::string tree = sandbox_.MakeFolder("tree" + std::to_string(length));
        Place(tree, {{"text.pdf", "a.pdf"}});
        // The sandbox's list covers all rounds of the loop, so each round compares with the count
        // it started from. A new runtime folder holds no socket of an earlier host, which is why
        // one more host is expected.
        const size_t hostsBefore = sandbox_.LoggedHosts().size();
        ProgramResult run = RunThroughFiles({driver, tree, "-u", kUser});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
        EXPECT_NE(Encryption(tree + "/a.pdf", kUser).find("Supplied password is user password"), std::string::npos);
        // Its own host served it, and goes before its folder does.
        ASSERT_EQ(sandbox_.LoggedHosts().size(), hostsBefore + 1);
        sandbox_.StopHost(sandbox_.LoggedHosts().back());
    }
}

// Where no address reaches the runtime folder (no /proc, and a path too long
// for a socket address), the driver and a host started by hand say so.
TEST_F(SystemRun, RuntimeFolderThatNoSocketAddressReachesIsNamed) {
    // A namespace of this test's own whose /proc is hidden under an empty folder.
    const std::vector<std::string> noProc = {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                             "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
    // Tries the namespace with a command that does nothing, because many systems and containers
    // forbid it to ordinary users. The test is then skipped instead of failing for a reason
    // outside the program.
    if (RunProgram({noProc[0], noProc[1], noProc[2], noProc[3], "true"}, 30).status != 0)
        GTEST_SKIP() << "no user and mount namespace for the test";
    // The socket "/dde/dde-norvastel" adds 18 characters to the 90, which makes 108 and leaves no
    // room for the closing zero in the 108 bytes of an address.
    FolderOfLength runtime(90);
    EnvironmentSetting setting("XDG_RUNTIME_DIR", runtime.Path().c_str());
    const std::string why = "the runtime folder's path is too long for a socket address: " + runtime.Path() + "/dde";
    std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"text.pdf", "a.pdf"}});
    std::string before = ReadFile(tree + "/a.pdf");

    // The shell takes the first word after its script as $0 and the rest as $@, so the words
    // appended here run as a command once /proc is hidden.
    std::vector<std::string> run = noProc;
    for (const std::string& arg : {sandbox_.SandboxDriver({}), tree, std::string("-u"), std::string(kUser)})
        run.push_back(arg);
    ProgramResult driver = RunThroughFiles(run);
    EXPECT_EQ(driver.status, 1);
    // A sanitized build's runtime cannot read the hidden /proc at its exit and
    // says so in lines of its own ("==pid==..."): they are not the log's.
    std::vector<std::string> log;
    for (const std::string& line : Lines(driver.err))
        if (line.rfind("==", 0) != 0) log.push_back(line);
    // The reason comes first, followed by the same three lines as for a host that is not
    // registered.
    ASSERT_EQ(log.size(), 4u) << driver.err;
    EXPECT_EQ(log[0], "Error: " + why);
    EXPECT_EQ(log[1], "Error: cannot launch Acrobat");
    ExpectTimeLine(log[2], "Start");
    EXPECT_EQ(log[3], "Error: cannot connect to DDE Server: No Conv Established");
    EXPECT_EQ(ReadFile(tree + "/a.pdf"), before);

    // The host started directly must give the same reason as the driver. Its text is searched for
    // rather than compared line by line, since other output may surround it.
    std::vector<std::string> host = noProc;
    host.push_back(BuildBin() + "/pdfhost");
    host.push_back("--plugins");
    host.push_back(BuildBin() + "/../lib/pdfhost/plug_ins");
    ProgramResult byHand = RunThroughFiles(host, 60);
    EXPECT_EQ(byHand.status, 1);
    EXPECT_NE(byHand.err.find("quitting at once: " + why), std::string::npos) << byHand.err;
}

TEST_F(SystemRun, SocketsThatKilledHostsLeftAreRemovedByTheNextHost) {
    const std::string folder = sandbox_.RuntimeDir() + "/dde";
    // The folder is made before any host runs, with access for the owner alone, so that the
    // sockets below are already in place when the host first looks.
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // What killed hosts and workers leave: sockets that nobody listens on.
    const std::vector<std::string> stale = {"dde-norvastel@99999-0", "dde-norvastel@99999-1", ".new-99998-0",
                                            "dde-other"};
    for (const std::string& name : stale) {
        platform::SocketAddress address(folder + "/" + name);
        ASSERT_TRUE(address.Valid());
        // bind creates the socket's file and close does not remove it. What stays is a name with
        // no listener, just as after a process that was killed.
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        ASSERT_EQ(::bind(fd, address.Get(), address.Size()), 0) << name;
        ::close(fd);
    }
    std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"text.pdf", "a.pdf"}});
    ProgramResult run = RunThroughFiles({sandbox_.SandboxDriver({}), tree, "-u", kUser});
    EXPECT_EQ(run.status, 0) << run.err;
    // symlink_status looks at the entry itself without following it, so whatever is left under the
    // name counts as still there.
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/" + name))) << name;
    // The host's own sockets are there and serve: a second run uses the same host.
    EXPECT_TRUE(fs::is_socket(folder + "/dde-norvastel"));
    EXPECT_EQ(RunThroughFiles({sandbox_.SandboxDriver({}), tree}).status, 0);
    EXPECT_EQ(sandbox_.LoggedHosts().size(), 1u);
}

TEST_F(SystemRun, HostStoppedMidBatchLeavesEveryFileWholeOrSecured) {
    std::string driver = sandbox_.SandboxDriver({"--idle-seconds", "1"});
    std::string tree = sandbox_.MakeFolder("tree");
    const int kFiles = 40;
    // Numbers from 100 to 139 all have three digits, so the order of the names is also the order
    // of the numbers.
    for (int i = 0; i < kFiles; ++i) Place(tree, {{"images.pdf", "doc" + std::to_string(100 + i) + ".pdf"}});
    std::string original = ReadFile(fixtures_ + "/images.pdf");
    std::string driverLog = sandbox_.Root() + "/driver.log";
    // The host is stopped during the save of the sixth file, held there so
    // that the stop comes mid-batch however fast the machine is.
    SavePause pause(sandbox_.Root() + "/pause", tree + "/");
    // Five saves pass and the sixth is held, which is the basis for the lower bound of 5 secured
    // files at the end.
    pause.Arm(6);
    // env takes NAME=value words ahead of the command, which gives the pause's settings to the
    // driver's process without changing this test's own environment.
    std::vector<std::string> command = {"/usr/bin/env"};
    for (const std::string& entry : pause.Environment()) command.push_back(entry);
    for (const std::string& arg : {driver, tree, std::string("-u"), std::string(kUser), std::string("-o"),
                                   std::string(kOwner), std::string("-ct"), std::string("-lz")})
        command.push_back(arg);
    pid_t run = sandbox_.Start(command, driverLog);

    // The wait also ends when the driver has gone, so a run that fails early is reported with its
    // log instead of using up the whole time.
    ASSERT_TRUE(pause.WaitPaused([&] { return !IsRunning(run); })) << ReadFile(driverLog);
    const pid_t host = pause.PausedPid();
    // kill with 0 would signal this test's whole process group, and with -1 every process it may
    // reach, so the id must be a real one before it is used.
    ASSERT_GT(host, 0);
    ::kill(host, SIGTERM);
    // Released only after the signal was sent, so the held save cannot end before the stop is on
    // its way.
    pause.Release();
    // Only the end of the driver is required here, not its status, because how many files it still
    // secures depends on when the host goes.
    EXPECT_NE(WaitFor(run, 120), -1) << "the driver did not end";
    EXPECT_NE(WaitFor(host, 30), -1);

    int secured = 0, untouched = 0;
    for (const auto& entry : fs::directory_iterator(tree)) {
        std::string path = entry.path().string();
        // A working file left in the tree by the interrupted save would have another extension and
        // is caught here.
        ASSERT_EQ(entry.path().extension(), ".pdf") << "left behind: " << path;
        std::string bytes = ReadFile(path);
        // A file has two allowed states. Equal bytes mean that it was never touched; anything else
        // must pass the full check below, which a half-written file would not.
        if (bytes == original) {
            ++untouched;
            continue;
        }
        EXPECT_EQ(RunThroughFiles({"qpdf", "--password=" + std::string(kUser), "--check", path}).status, 0) << path;
        EXPECT_NE(Encryption(path, kUser).find("R = 6"), std::string::npos) << path;
        EXPECT_EQ(ThumbnailCount(path, kUser), 3) << path;
        ++secured;
    }
    // Every file falls into one of the two counts, so a sum other than 40 means that a document
    // was lost or one was added.
    EXPECT_EQ(secured + untouched, kFiles);
    EXPECT_GE(secured, 5) << "the files saved before the stop are not all secured";
    // The stopped host either quit between two jobs, and the run went on
    // with a new one, or it took the next job with it, and the run says so:
    // a file left as it was is never left unreported.
    if (untouched > 0) {
        EXPECT_NE(ReadFile(driverLog).find("Error: "), std::string::npos) << ReadFile(driverLog);
    }
    // The driver must come to its regular end even though its host was stopped under it.
    EXPECT_NE(ReadFile(driverLog).find("Finish at: "), std::string::npos) << ReadFile(driverLog);
}

}  // namespace
}  // namespace testsupport

// Passwords read from files and standard input (-uf, -of) through the real
// driver and host: the secured file opens in qpdf with the password read, a
// password file that cannot be used touches nothing, and no password shows on
// the run's command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Deadline.h"
#include "support/DriverLog.h"
#include "support/Sandbox.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

using Strings = std::vector<std::string>;

struct PasswordFile {
    std::string name;  // in the test's folder; an argument "@name" stands for its path
    std::string bytes;
    mode_t mode;
};

struct PasswordCase {
    const char* name;
    std::vector<PasswordFile> files;
    Strings options;
    std::string input;  // standard input
    int status;
    // The log without its start and finish lines, "{doc}" for the document's
    // path and "{dir}" for the test's folder; empty for a run that showed the usage line.
    Strings log;
    bool started;       // a start line came
    std::string user;   // the password that opens the document; empty: none needed
    std::string owner;  // the password that lifts its restrictions; empty: the run changed nothing
};

void PrintTo(const PasswordCase& c, std::ostream* out) { *out << c.name; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class PasswordFiles : public ::testing::Test {
protected:
    void SetUp() override {
        driver_ = sandbox_.SandboxDriver({"--idle-seconds", "1"});
        folder_ = sandbox_.MakeFolder("secrets");
        std::string fixtures = sandbox_.MakeFolder("fixtures");
        ProgramResult made = RunThroughFiles({FixtureMaker(), fixtures});
        ASSERT_EQ(made.status, 0) << made.err;
        tree_ = sandbox_.MakeFolder("tree");
        doc_ = tree_ + "/doc.pdf";
        fs::copy_file(fixtures + "/text.pdf", doc_);
        original_ = ReadFile(doc_);
    }

    std::string MakeFile(const PasswordFile& file) const {
        const std::string path = folder_ + "/" + file.name;
        WriteFile(path, file.bytes);
        ::chmod(path.c_str(), file.mode);
        return path;
    }

    std::string Expand(const std::string& text) const {
        return Replace(Replace(Replace(text, "{doc}", doc_), "{dir}", folder_), "@", folder_ + "/");
    }

    // The driver on the tree with the options, its standard input read from a
    // file of mode 0600 that holds input.
    ProgramResult RunWithInput(const Strings& options, const std::string& input) const {
        const std::string inputFile = MakeFile({"input", input, 0600});
        Strings args{"/bin/sh", "-c", "exec \"$@\" < \"$0\"", inputFile, driver_, tree_};
        for (const std::string& option : options) args.push_back(Expand(option));
        return RunThroughFiles(args);
    }

    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sandbox_.TempDir()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The document opens with user (or with no password when user is empty),
    // and owner is its owner password.
    void ExpectSecured(const std::string& user, const std::string& owner) const {
        EXPECT_EQ(RunThroughFiles({"qpdf", "--requires-password", doc_}).status, user.empty() ? 3 : 0);
        const std::string decrypted = sandbox_.Root() + "/decrypted.pdf";
        EXPECT_EQ(RunThroughFiles({"qpdf", "--password=" + user, "--decrypt", doc_, decrypted}).status, 0) << user;
        EXPECT_EQ(RunThroughFiles({"qpdf", "--is-encrypted", decrypted}).status, 2);
        fs::remove(decrypted);
        if (!user.empty()) {
            EXPECT_NE(RunThroughFiles({"qpdf", "--password=" + user + "x", "--decrypt", doc_, decrypted}).status,
                      0);
        }
        std::string shown = RunThroughFiles({"qpdf", "--password=" + owner, "--show-encryption", doc_}).out;
        EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << owner << shown;
    }

    Sandbox sandbox_;
    std::string driver_;
    std::string folder_;
    std::string tree_;
    std::string doc_;
    std::string original_;
};

class EachPasswordCase : public PasswordFiles, public ::testing::WithParamInterface<PasswordCase> {};

const std::string kLong(256, 'p');

const PasswordCase kCases[] = {
    {"UserFromAFile",
     {{"user", "U-file\n", 0600}},
     {"-uf", "@user", "-o", "O-arg"},
     "",
     0,
     {"{doc}"},
     true,
     "U-file",
     "O-arg"},
    {"OwnerFromAFileWithCarriageReturn",
     {{"owner", "O-file\r\n", 0600}},
     {"-of", "@owner"},
     "",
     0,
     {"{doc}"},
     true,
     "",
     "O-file"},
    {"BothFromOneFileEach",
     {{"user", "U-file", 0600}, {"owner", "O-file\nnot this\n", 0400}},
     {"-uf", "@user", "-of", "@owner"},
     "",
     0,
     {"{doc}"},
     true,
     "U-file",
     "O-file"},
    {"BothFromStandardInput",
     {},
     {"-uf", "-", "-of", "-"},
     "U-in\nO-in\n",
     0,
     {"{doc}"},
     true,
     "U-in",
     "O-in"},
    {"OwnerFromStandardInputUserOnTheCommandLine",
     {},
     {"-u", "U-arg", "-of", "-"},
     "O-in",
     0,
     {"{doc}"},
     true,
     "U-arg",
     "O-in"},
    {"PasswordBeginningWithDash",
     {{"user", "-U file\n", 0600}},
     {"-uf", "@user", "-o", "O-arg"},
     "",
     0,
     {"{doc}"},
     true,
     "-U file",
     "O-arg"},
    {"FileOthersMayReadIsWarnedAboutAndUsed",
     {{"user", "U-file\n", 0644}},
     {"-uf", "@user", "-o", "O-arg"},
     "",
     0,
     {"Warning: password file readable by group or others (mode 0644): {dir}/user", "{doc}"},
     false,
     "U-file",
     "O-arg"},
    {"MissingFile",
     {},
     {"-uf", "@none"},
     "",
     1,
     {"Error: cannot read password file: {dir}/none: No such file or directory"},
     false,
     "",
     ""},
    {"FolderAsFile",
     {},
     {"-of", "{dir}"},
     "",
     1,
     {"Error: cannot read password file: {dir}: Is a directory"},
     false,
     "",
     ""},
    {"EmptyFile",
     {{"owner", "", 0600}},
     {"-of", "@owner"},
     "",
     1,
     {"Error: cannot read password file: {dir}/owner: end of file before the owner password"},
     false,
     "",
     ""},
    {"NulByte",
     {{"user", std::string("U-\0file\n", 8), 0600}},
     {"-uf", "@user"},
     "",
     1,
     {"Error: cannot read password file: {dir}/user: the user password holds a NUL byte"},
     false,
     "",
     ""},
    {"StandardInputWithOneLineForTwoPasswords",
     {},
     {"-uf", "-", "-of", "-"},
     "U-in\n",
     1,
     {"Error: cannot read password file: standard input: end of file before the owner password"},
     false,
     "",
     ""},
    {"PasswordTooLong",
     {{"user", kLong + "\n", 0600}},
     {"-uf", "@user", "-o", "O-arg"},
     "",
     1,
     {"Error: password too long"},
     true,
     "",
     ""},
    {"PasswordTooLongOnStandardInput",
     {},
     {"-of", "-"},
     kLong,
     1,
     {"Error: password too long"},
     true,
     "",
     ""},
    {"FileAndTextForTheUser",
     {{"user", "U-file\n", 0600}},
     {"-u", "U-arg", "-uf", "@user"},
     "",
     1,
     {},
     false,
     "",
     ""},
    {"StandardInputAndTextForTheOwner", {}, {"-of", "-", "-o", "O-arg"}, "O-in\n", 1, {}, false, "", ""},
    {"NoFileNamed", {}, {"-o", "O-arg", "-uf"}, "", 1, {}, false, "", ""},
};

TEST_P(EachPasswordCase, RunsAsTheFileSays) {
    const PasswordCase& c = GetParam();
    for (const PasswordFile& file : c.files) MakeFile(file);
    ProgramResult run = RunWithInput(c.options, c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");

    Strings lines = Lines(run.err);
    if (c.log.empty()) {
        // The problem, then the usage line.
        ASSERT_EQ(lines.size(), 2u) << run.err;
        EXPECT_EQ(lines[0].rfind("nvdriver: -", 0), 0u) << run.err;
        EXPECT_EQ(lines[1].rfind("Usage: nvdriver [-v] PathName ", 0), 0u) << run.err;
        EXPECT_TRUE(sandbox_.LoggedHosts().empty()) << "a bad command line started the host";
    } else {
        // What the run logged between its start and finish lines, if any.
        const RunLog log = ParseLog(run.err);
        Strings expected;
        for (const std::string& line : c.log) expected.push_back(Expand(line));
        EXPECT_EQ(FileLines(run.err), expected) << run.err;
        EXPECT_EQ(log.started, c.started || c.status == 0) << run.err;
        EXPECT_EQ(log.finished, c.status == 0) << run.err;
    }
    EXPECT_TRUE(TempFiles().empty());

    if (c.owner.empty()) {
        EXPECT_EQ(ReadFile(doc_), original_) << "the document was changed";
    } else {
        ExpectSecured(c.user, c.owner);
    }
}

INSTANTIATE_TEST_SUITE_P(PasswordFiles, EachPasswordCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PasswordCase>& param) {
                             return param.param.name;
                         });

std::string ProcText(pid_t pid, const std::string& entry) {
    return ReadFile("/proc/" + std::to_string(pid) + "/" + entry);
}

// True while the process sleeps in a read of a pipe (or, where the kernel does
// not say where it sleeps, sleeps at all).
bool WaitsOnAPipe(pid_t pid) {
    const std::string stat = ProcText(pid, "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return false;
    const std::string where = ProcText(pid, "wchan");
    return where == "0" || where.find("pipe") != std::string::npos;
}

TEST_F(PasswordFiles, CommandLineOfTheRunHoldsNoPassword) {
    const std::string userFile = MakeFile({"user", "U-hidden\n", 0600});
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const std::string output = sandbox_.Root() + "/driver.out";
    ProgramOptions fromThePipe;
    fromThePipe.inputFd = input[0];
    const pid_t pid = sandbox_.Start({driver_, tree_, "-uf", userFile, "-of", "-"}, output, "", fromThePipe);
    ::close(input[0]);

    // The driver has read the user password from its file and now waits for
    // the owner password on its standard input.
    std::string commandLine;
    WaitUntil([&] {
        commandLine = ProcText(pid, "cmdline");
        if (commandLine.find("-uf") != std::string::npos && WaitsOnAPipe(pid)) return true;
        commandLine.clear();
        return false;
    });
    ASSERT_FALSE(commandLine.empty()) << "the driver never waited on its input: " << ReadFile(output);
    EXPECT_EQ(commandLine.find("hidden"), std::string::npos) << commandLine;
    EXPECT_EQ(commandLine,
              driver_ + '\0' + tree_ + '\0' + "-uf" + '\0' + userFile + '\0' + "-of" + '\0' + "-" + '\0');

    const std::string owner = "O-hidden\n";
    ASSERT_EQ(::write(input[1], owner.data(), owner.size()), static_cast<ssize_t>(owner.size()));
    ::close(input[1]);
    EXPECT_EQ(WaitFor(pid, 120), 0) << ReadFile(output);
    EXPECT_EQ(ReadFile(output).find("hidden"), std::string::npos) << ReadFile(output);
    ExpectSecured("U-hidden", "O-hidden");
    EXPECT_TRUE(TempFiles().empty());
}

#if !defined(__SANITIZE_ADDRESS__)
int Count(const std::string& text, const std::string& needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// How often each password is found in the driver's memory.
struct Copies {
    int user = -1;
    int owner = -1;
};

// The debugger runs the driver up to a function, writes its whole memory as
// a core file and kills it there.
TEST_F(PasswordFiles, NoCopyOfAPasswordOutlivesTheRun) {
    // Searched for by their tails: the allocator writes its own links over
    // the first bytes of a freed block, which would hide a block never wiped.
    const std::string userFile = MakeFile({"user", "0123456789abcdef-Zq7-user-tail\n", 0600});
    const std::string input = MakeFile({"input", "0123456789abcdef-Zq7-owner-tail\n", 0600});
    auto copiesAt = [&](const std::string& function) {
        const std::string core = sandbox_.Root() + "/driver.core";
        ProgramResult debugged = RunThroughFiles({"gdb", "-q", "-batch", "-nx", "-ex", "break " + function, "-ex",
                                         "run " + tree_ + " -uf " + userFile + " -of - < " + input, "-ex",
                                         "generate-core-file " + core, "-ex", "kill", driver_});
        const std::string memory = ReadFile(core);
        fs::remove(core);
        EXPECT_FALSE(memory.empty()) << debugged.out << debugged.err;
        return Copies{Count(memory, "Zq7-user-tail"), Count(memory, "Zq7-owner-tail")};
    };
    // While the run ends, the driver holds the passwords it read and its settings' copies of them.
    const Copies running = copiesAt("CDriverApp::Terminate");
    EXPECT_GE(running.user, 2);
    EXPECT_GE(running.owner, 2);
    // At the last call of the process, after every object of the driver has gone, none is left.
    const Copies exiting = copiesAt("_exit");
    EXPECT_EQ(exiting.user, 0);
    EXPECT_EQ(exiting.owner, 0);
}
#else
TEST_F(PasswordFiles, NoCopyOfAPasswordOutlivesTheRun) {
    GTEST_SKIP() << "the address checker's shadow memory makes the core file too large";
}
#endif

}  // namespace
}  // namespace testsupport

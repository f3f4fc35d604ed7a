// PasswordFiles: which bytes of a password file become the password, what
// refuses a file, which files are warned about, and that nothing is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "PasswordFiles.h"
#include "support/FileText.h"
#include "support/PrivateEnvironment.h"

namespace {

using namespace std::string_literals;

// The lengths below are derived from this limit, so they follow when it changes. A longer password
// is expected back as kMax + 1 bytes, whatever its real length.
const size_t kMax = PasswordFiles::kMaxLength;

class PasswordFileTest : public ::testing::Test {
protected:
    // A file of the given bytes and mode in the test's folder.
    std::string File(const std::string& name, const std::string& bytes, mode_t mode = 0600) {
        const std::string path = env_.Root() + "/" + name;
        testsupport::WriteFile(path, bytes, testsupport::OnFailure::kThrow);
        // chmod sets the exact mode, whatever the umask took away when the file was created. The
        // warning tests depend on each bit.
        if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
        return path;
    }

    testsupport::PrivateEnvironment env_{"nv-password-files-"};
};

// Standard input read from a file, or a descriptor, for the length of one test.
class StandardInputFrom {
public:
    // A failed open passes -1 on, which the other constructor turns into an exception.
    explicit StandardInputFrom(const std::string& path) : StandardInputFrom(::open(path.c_str(), O_RDONLY)) {}
    // Takes over fd: it is closed once descriptor 0 refers to the same input, so the caller must
    // not close it again. The old standard input is duplicated first, because dup2 replaces it.
    explicit StandardInputFrom(int fd) : saved_(::dup(0)) {
        if (fd < 0 || ::dup2(fd, 0) < 0) throw std::runtime_error("cannot redirect standard input");
        ::close(fd);
    }
    // Restores the former standard input and then drops the spare descriptor, so later tests are
    // not left reading from this one's file.
    ~StandardInputFrom() {
        ::dup2(saved_, 0);
        ::close(saved_);
    }

private:
    int saved_;
};

struct LineCase {
    const char* name;
    std::string bytes;
    std::string password;
};

// googletest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// PasswordFileTest is already a Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FirstLine : public PasswordFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FirstLine, IsThePassword) {
    const LineCase& c = GetParam();
    const std::string path = File("pw", c.bytes);
    PasswordFiles files;
    ASSERT_TRUE(files.Read(path.c_str(), nullptr)) << files.Problem();
    // A std::string must not be built from a null pointer, so this check has to end the test.
    ASSERT_NE(files.User(), nullptr);
    EXPECT_EQ(std::string(files.User()), c.password);
    EXPECT_EQ(files.Owner(), nullptr);
    EXPECT_TRUE(files.Warnings().empty());
}

// A line ends at the newline, and a carriage return is dropped only directly before one: "pw\r"
// without a newline stays three bytes long. The longest password must still fit when "\r\n"
// follows it, which makes kMax + 2 bytes to read.
const LineCase kLines[] = {
    {"NewlineCut", "Secret1\n", "Secret1"},
    {"CarriageReturnNewlineCut", "Secret1\r\n", "Secret1"},
    {"NoLineEndTakenWhole", "Secret1", "Secret1"},
    {"OnlyTheFirstLine", "first\nsecond\n", "first"},
    {"EmptyLineIsAnEmptyPassword", "\nsecond\n", ""},
    {"LeadingDashKept", "-secret\n", "-secret"},
    {"BlanksKept", " two words \n", " two words "},
    {"LoneCarriageReturnInsideKept", "in\rside\n", "in\rside"},
    {"CarriageReturnAtEndWithoutNewlineKept", "pw\r", "pw\r"},
    {"LongestWithCarriageReturnNewline", std::string(kMax, 'p') + "\r\n", std::string(kMax, 'p')},
    {"LongestWithoutLineEnd", std::string(kMax, 'p'), std::string(kMax, 'p')},
    {"EightBitBytesKept", "caf\xc3\xa9\n", "caf\xc3\xa9"},
};

INSTANTIATE_TEST_SUITE_P(PasswordFiles, FirstLine, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& param) { return param.param.name; });

// One byte too many is kept one too many, so that the run refuses it like a long -u.
TEST_F(PasswordFileTest, PasswordTooLongIsKeptOneByteTooLong) {
    for (const std::string& bytes :
         {std::string(kMax + 1, 'p') + "\n", std::string(kMax + 1, 'p') + "\r\n", std::string(100000, 'p')}) {
        const std::string path = File("long", bytes);
        PasswordFiles files;
        // Read succeeds even for 100000 bytes; the extra byte in User() is the only sign that the
        // password is too long.
        ASSERT_TRUE(files.Read(path.c_str(), nullptr)) << files.Problem();
        EXPECT_EQ(std::string(files.User()), std::string(kMax + 1, 'p'));
    }
}

// Input without a line end that never ends (here a pipe kept open) is not
// waited on once the password is known to be too long.
TEST_F(PasswordFileTest, EndlessInputIsNotReadToItsEnd) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string bytes(1000, 'p');
    // Enough to pass kMax, yet little enough for the pipe to hold, so the write returns although
    // nobody is reading yet.
    ASSERT_EQ(::write(pipeEnds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    {
        // Takes over the read end and closes it. The write end stays open until after this block,
        // so a Read that waited for the end of the input would hang here.
        StandardInputFrom redirected(pipeEnds[0]);
        PasswordFiles files;
        ASSERT_TRUE(files.Read("-", nullptr));
        EXPECT_EQ(std::string(files.User()), std::string(kMax + 1, 'p'));
    }
    ::close(pipeEnds[1]);
}

TEST_F(PasswordFileTest, UnreadableFilesNameTheFileAndTheReason) {
    const std::string missing = env_.Root() + "/missing";
    // An empty file is an error, whereas a file with just a newline gives an empty password. The
    // NUL case needs the s suffix: as a plain C string its bytes would end after "ab".
    struct {
        std::string file;
        std::string problem;
    } cases[] = {
        {missing, missing + ": No such file or directory"},
        {env_.Root(), env_.Root() + ": Is a directory"},
        {File("empty", ""), env_.Root() + "/empty: end of file before the user password"},
        {File("nul", "ab\0cd\n"s), env_.Root() + "/nul: the user password holds a NUL byte"},
    };
    for (const auto& c : cases) {
        PasswordFiles files;
        EXPECT_FALSE(files.Read(c.file.c_str(), nullptr)) << c.file;
        EXPECT_EQ(std::string(files.Problem()), c.problem);
        // After a failure User() is null, so a refused file cannot pass for an empty password.
        EXPECT_EQ(files.User(), nullptr);
    }
}

TEST_F(PasswordFileTest, OwnerFileReadAfterTheUserFile) {
    const std::string user = File("user", "U-pw\n");
    const std::string owner = File("owner", "O-pw\r\n");
    PasswordFiles files;
    ASSERT_TRUE(files.Read(user.c_str(), owner.c_str())) << files.Problem();
    EXPECT_STREQ(files.User(), "U-pw");
    EXPECT_STREQ(files.Owner(), "O-pw");

    PasswordFiles ownerOnly;
    // A null file name means that password is not asked for. It stays null and is no error.
    ASSERT_TRUE(ownerOnly.Read(nullptr, owner.c_str()));
    EXPECT_EQ(ownerOnly.User(), nullptr);
    EXPECT_STREQ(ownerOnly.Owner(), "O-pw");

    PasswordFiles ownerMissing;
    // The user file is good here, but one bad file fails the whole Read.
    EXPECT_FALSE(ownerMissing.Read(user.c_str(), (env_.Root() + "/none").c_str()));
    EXPECT_EQ(std::string(ownerMissing.Problem()), env_.Root() + "/none: No such file or directory");
    EXPECT_EQ(ownerMissing.Owner(), nullptr);
}

TEST_F(PasswordFileTest, StandardInputGivesTheUserLineThenTheOwnerLine) {
    struct {
        // When both names are "-", one input supplies both passwords, line by line. With "U-pw\n"
        // alone the user line is there, but the missing owner line fails the call and neither
        // password is kept.
        const char* input;
        const char* userFile;
        const char* ownerFile;
        const char* user;   // null: not read
        const char* owner;  // null: not read
        const char* problem;
    } cases[] = {
        {"U-pw\nO-pw\n", "-", "-", "U-pw", "O-pw", ""},
        {"U-pw\r\nO-pw", "-", "-", "U-pw", "O-pw", ""},
        {"\nO-pw\n", "-", "-", "", "O-pw", ""},
        {"O-pw\n", nullptr, "-", nullptr, "O-pw", ""},
        {"U-pw\n", "-", nullptr, "U-pw", nullptr, ""},
        {"U-pw\n", "-", "-", nullptr, nullptr, "standard input: end of file before the owner password"},
        {"", "-", nullptr, nullptr, nullptr, "standard input: end of file before the user password"},
    };
    for (const auto& c : cases) {
        const std::string input = File("input", c.input);
        // Made anew in each round, so each case reads its input from the start and standard input
        // is restored before the next.
        StandardInputFrom redirected(input);
        PasswordFiles files;
        const bool read = files.Read(c.userFile, c.ownerFile);
        // An empty problem text in the table stands for a Read that succeeds.
        EXPECT_EQ(read, c.problem[0] == '\0') << c.input;
        EXPECT_EQ(std::string(files.Problem()), c.problem) << c.input;
        // EXPECT_STREQ takes two null pointers as equal but null and "" as different, which keeps
        // "not read" apart from an empty password.
        EXPECT_STREQ(files.User(), c.user) << c.input;
        EXPECT_STREQ(files.Owner(), c.owner) << c.input;
    }
}

TEST_F(PasswordFileTest, UserLineTooLongOnStandardInputEndsTheReading) {
    const std::string input = File("input", std::string(kMax + 1, 'u') + "\nO-pw\n");
    StandardInputFrom redirected(input);
    PasswordFiles files;
    ASSERT_TRUE(files.Read("-", "-"));
    EXPECT_EQ(std::string(files.User()), std::string(kMax + 1, 'u'));
    // Reading stops inside the overlong user line, so the owner password stays null although Read
    // returned true. A caller has to check the user password's length before it relies on the
    // owner's.
    EXPECT_EQ(files.Owner(), nullptr);
}

TEST_F(PasswordFileTest, FilesOthersMayReadAreWarnedAboutAndStillUsed) {
    struct {
        // What counts is a read bit for the group or for others: 0640 and 0604 are warned about,
        // while 0620 gives the group only write access and 0700 concerns the owner alone.
        mode_t mode;
        bool warned;
    } cases[] = {{0600, false}, {0400, false}, {0700, false}, {0644, true},
                 {0640, true},  {0604, true},  {0620, false}};
    for (const auto& c : cases) {
        const std::string path = File("pw", "Secret1\n", c.mode);
        PasswordFiles files;
        ASSERT_TRUE(files.Read(path.c_str(), nullptr));
        EXPECT_STREQ(files.User(), "Secret1");
        // Ends the test on a wrong count, since the first warning is read below. The mode is
        // printed in octal, as it is written in the table.
        ASSERT_EQ(files.Warnings().size(), c.warned ? 1u : 0u) << std::oct << c.mode;
        if (c.warned) {
            EXPECT_EQ(files.Warnings()[0].name, path);
            // Only the permission bits are kept, without the file type that st_mode also carries.
            EXPECT_EQ(files.Warnings()[0].mode, static_cast<unsigned>(c.mode));
        }
    }
}

TEST_F(PasswordFileTest, StandardInputFromAReadableFileIsWarnedAboutOnce) {
    const std::string input = File("input", "U-pw\nO-pw\n", 0644);
    StandardInputFrom redirected(input);
    PasswordFiles files;
    ASSERT_TRUE(files.Read("-", "-"));
    // Two passwords come from this one input, but it is a single source and gets a single warning.
    ASSERT_EQ(files.Warnings().size(), 1u);
    EXPECT_EQ(files.Warnings()[0].name, "standard input");
    EXPECT_EQ(files.Warnings()[0].mode, 0644u);
}

TEST_F(PasswordFileTest, WipeLeavesNothingOfThePasswords) {
    const std::string user = File("user", "U-secret\n");
    const std::string owner = File("owner", "O-secret\n");
    PasswordFiles files;
    ASSERT_TRUE(files.Read(user.c_str(), owner.c_str()));
    // The pointers must be fetched before Wipe, because User() and Owner() return null afterwards.
    const char* userText = files.User();
    const char* ownerText = files.Owner();
    files.Wipe();
    EXPECT_EQ(files.User(), nullptr);
    EXPECT_EQ(files.Owner(), nullptr);
    // The storage is the object's own, still alive: every byte is zero.
    for (size_t i = 0; i < kMax + 3; ++i) {
        // The check covers kMax + 3 bytes, the longest password with "\r\n" and a closing NUL, so
        // each buffer must be at least that long.
        ASSERT_EQ(userText[i], '\0') << i;
        ASSERT_EQ(ownerText[i], '\0') << i;
    }
}

TEST_F(PasswordFileTest, FailedReadLeavesNothingOfWhatItRead) {
    const std::string good = File("good", "U-secret\n");
    PasswordFiles files;
    ASSERT_TRUE(files.Read(good.c_str(), nullptr));
    // Points at the first password's bytes. The second Read uses the same object, and its failure
    // must clear both the new bytes and these older ones.
    const char* storage = files.User();
    EXPECT_FALSE(files.Read(File("nul", "U-sec\0ret\n"s).c_str(), nullptr));
    for (size_t i = 0; i < kMax + 3; ++i) ASSERT_EQ(storage[i], '\0') << i;
}

}  // namespace

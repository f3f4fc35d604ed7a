// Jobs that fail: the host's text reaches the block, the document is left
// byte for byte as it was, nothing is left beside it, and the host goes on.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <functional>

#include "support/HostedPlugin.h"
#include "Signer.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Sends jobs that are expected to fail and checks that the command is still acknowledged, that the
// block carries the host's error text and that the document keeps its bytes. JobFailure takes its
// documents from a table, BlockFailure spoils the block or the target path, and SaveFailure runs
// its host under a file size limit. The state to compare with is taken before the job is sent.
// FolderNames serves to find files left behind; it sorts because a directory iterator promises no
// order, and two listings could otherwise differ without any change.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FailureCase {
    const char* name;
    // Makes the document to secure in folder and returns its path.
    std::function<std::string(HostedPlugin&, const std::string& folder)> make;
    // Looked up with find, so paths that change from run to run can stay out of it.
    const char* expected;  // a part of the host's text
};

void PrintTo(const FailureCase& value, std::ostream* out) { *out << value.name; }

class JobFailure : public HostedPlugin, public ::testing::WithParamInterface<FailureCase> {
public:
    // Public because the lambdas in the table call it from outside. They receive a HostedPlugin,
    // as FailureCase is declared before this class, and cast it down; that holds only while make
    // is called with a JobFailure, as the test does. The copy throws if the folder already has a
    // file of that name.
    std::string Copy(const std::string& fixture, const std::string& folder) {
        std::string path = folder + "/" + fixture;
        fs::copy_file(Fresh(fixture), path);
        return path;
    }
};

const FailureCase kFailures[] = {
    {"RepairThatTheReadersDisagreeWith",
     [](HostedPlugin& t, const std::string& f) { return static_cast<JobFailure&>(t).Copy("stale-tail.pdf", f); },
     "the repaired document and the readers disagree"},
    {"DamagedDictionary",
     [](HostedPlugin& t, const std::string& f) { return static_cast<JobFailure&>(t).Copy("value-without-key.pdf", f); },
     "a dictionary is damaged"},
    {"NotPdf", [](HostedPlugin& t, const std::string& f) { return static_cast<JobFailure&>(t).Copy("notpdf.pdf", f); },
     "not a PDF"},
    {"NeedsPassword",
     [](HostedPlugin& t, const std::string& f) { return static_cast<JobFailure&>(t).Copy("userpw.pdf", f); },
     "password"},
    {"RestrictedWithoutOwnerPassword",
     [](HostedPlugin& t, const std::string& f) { return static_cast<JobFailure&>(t).Copy("restricted.pdf", f); },
     "owner password"},
    {"FolderNamedPdf",
     [](HostedPlugin&, const std::string& f) {
         // The name ends like a document's, so the host has to look at what is there and not at
         // the extension.
         fs::create_directory(f + "/x.pdf");
         return f + "/x.pdf";
     },
     "folder"},
    {"Fifo",
     [](HostedPlugin&, const std::string& f) {
         // Nobody writes to this pipe, so an ordinary blocking open for reading would wait for a
         // writer and the job would hang instead of failing.
         std::string path = f + "/pipe.pdf";
         ::mkfifo(path.c_str(), 0600);
         return path;
     },
     "regular file"},
    {"Missing", [](HostedPlugin&, const std::string& f) { return f + "/missing.pdf"; }, "missing.pdf"},
    {"Signed",
     [](HostedPlugin& t, const std::string& f) {
         // A sibling of the document folder, so the signer's database and the unsigned copy stay
         // out of the folder that is compared.
         const std::string database = f + "/../signer";
         fs::create_directory(database);
         const std::string unsigned_ = static_cast<JobFailure&>(t).Copy("text.pdf", database);
         fixtures::Signer(database).Sign(unsigned_, f + "/signed.pdf", 1);
         return f + "/signed.pdf";
     },
     "signed.pdf: the document is signed; securing it would invalidate its signatures"},
};

TEST_P(JobFailure, HostTextInTheBlockAndTheFileAsItWas) {
    const FailureCase& failure = GetParam();
    std::string folder = work_ + "/docs";
    fs::create_directory(folder);
    // Has to come after the folder is created and before the snapshots below, which must already
    // include the document.
    std::string path = failure.make(*this, folder);
    // Guards the reads here and after the job: reading the pipe would block, and the folder and
    // the missing file have no bytes to compare.
    bool regular = fs::is_regular_file(path);
    std::string before = regular ? ReadFile(path) : "";
    std::vector<std::string> namesBefore = FolderNames(folder);

    JobSettings settings;
    settings.source = path;
    settings.user = "user-pw";
    settings.owner = "owner-pw";
    settings.permissions = 0xFFFFFFF8u;
    settings.createThumbnails = 1;
    settings.linearize = 1;
    JobOutcome outcome = RunJob(settings);

    EXPECT_EQ(outcome.answer, static_cast<DWORD>(DDE_FACK));
    EXPECT_NE(outcome.error.find(failure.expected), std::string::npos) << outcome.error;
    if (regular) {
        EXPECT_EQ(ReadFile(path), before);
    }
    // Also catches a host that creates the missing document.
    EXPECT_EQ(FolderNames(folder), namesBefore) << "something was left beside the document";
    ExpectHostResponsive();
}

INSTANTIATE_TEST_SUITE_P(Documents, JobFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

class BlockFailure : public HostedPlugin {};

// A text field without its NUL is the host's error, never read past its field.
TEST_F(BlockFailure, UnterminatedFieldsAreErrors) {
    // The name is more than a label: it begins the expected error, so "user password" leads to
    // "user password is not terminated".
    struct Field {
        const char* name;
        std::function<void(JobBlock&)> spoil;
    };
    // Each entry overwrites one field to its full size, so no NUL is left inside it.
    const Field fields[] = {
        {"source path", [](JobBlock& b) { std::memset(b.sourcePath, 'a', sizeof b.sourcePath); }},
        {"target path", [](JobBlock& b) { std::memset(b.targetPath, 'a', sizeof b.targetPath); }},
        {"user password", [](JobBlock& b) { std::memset(b.userPassword, 'a', sizeof b.userPassword); }},
        {"owner password", [](JobBlock& b) { std::memset(b.ownerPassword, 'a', sizeof b.ownerPassword); }},
    };
    for (const Field& field : fields) {
        JobSettings settings;
        settings.source = Fresh("text.pdf");
        std::string before = ReadFile(settings.source);
        JobBlock block = MakeBlock(settings);
        // Spoiled only after MakeBlock has built a valid block, so the one field is the sole
        // reason for the error.
        field.spoil(block);
        std::string job = JobPath();
        WriteJob(job, block);
        EXPECT_EQ(client_->Execute(DdeJobClient::Command(job)), static_cast<DWORD>(DDE_FACK)) << field.name;
        EXPECT_NE(JobError(job).find(std::string(field.name) + " is not terminated"), std::string::npos)
            << field.name << ": " << JobError(job);
        EXPECT_EQ(ReadFile(settings.source), before) << field.name;
        fs::remove(job);
    }
    ExpectHostResponsive();
}

TEST_F(BlockFailure, SaveIntoAMissingFolderLeavesTheSource) {
    JobSettings settings;
    settings.source = Fresh("text.pdf");
    std::string before = ReadFile(settings.source);
    // The source is sound and only the target's folder is missing, so the job gets as far as
    // saving.
    settings.target = work_ + "/no-such-folder/out.pdf";
    settings.owner = "owner-pw";
    JobOutcome outcome = RunJob(settings);
    EXPECT_EQ(outcome.answer, static_cast<DWORD>(DDE_FACK));
    EXPECT_NE(outcome.error.find("cannot save"), std::string::npos) << outcome.error;
    EXPECT_EQ(ReadFile(settings.source), before);
    // The host must not make the folder itself to get the save through.
    EXPECT_FALSE(fs::exists(work_ + "/no-such-folder"));
    ExpectHostResponsive();
}

// A host whose files may not grow past 20 KB (and that ignores the signal
// for it): a save that fails midway.
class SaveFailure : public HostedPlugin {
protected:
    // An ignored signal stays ignored across exec, so a write past the limit returns an error to
    // the host instead of killing it. POSIX sh counts the limit in blocks of 512 bytes: 40 * 512 =
    // 20480. The last "sh" only fills $0, so "$@" is the command that follows these words.
    static void SetUpTestSuite() { StartSuite({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 40; exec \"$@\"", "sh"}); }
};

TEST_F(SaveFailure, FileSizeLimitLeavesTheOriginalAndNothingBehind) {
    JobSettings settings;
    // The test relies on the secured result being larger than 20480 bytes; a smaller one would be
    // saved without error.
    settings.source = Fresh("images.pdf");
    std::string before = ReadFile(settings.source);
    std::vector<std::string> namesBefore = FolderNames(work_);
    settings.user = "user-pw";
    settings.createThumbnails = 1;
    JobOutcome outcome = RunJob(settings);
    EXPECT_EQ(outcome.answer, static_cast<DWORD>(DDE_FACK));
    EXPECT_NE(outcome.error.find("cannot save"), std::string::npos) << outcome.error;
    EXPECT_EQ(ReadFile(settings.source), before);
    // A partly written output left in the work folder would show up as an added name.
    EXPECT_EQ(FolderNames(work_), namesBefore);
    ExpectHostResponsive();
}

}  // namespace
}  // namespace testsupport

// Saving: full or linearized, and never a damaged or half-written target,
// whatever fails on the way.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "DocumentTestSupport.h"
#include "FixtureFactory.h"
#include "PdfDocument.h"
#include "support/OtherProcess.h"

using testsupport::FixtureFolder;
using testsupport::Tool;
using host::DocumentError;
using host::PdfDocument;
using host::SystemCalls;

namespace {

// The parameter goes straight to Save as its second argument: true asks for a linearized file,
// false for a plain one.
class DocumentLinearizeTest : public ::testing::TestWithParam<bool> {};

TEST_P(DocumentLinearizeTest, LinearizedOnlyWhenAskedWithPagesAndTextKept) {
    FixtureFolder folder;
    // The document is saved over the file it was opened from, so the text has to be read before
    // the save; afterwards the original is gone.
    const std::string path = folder / "images.pdf";
    const std::string textBefore = testsupport::TextByPdftotext(path);
    auto document = PdfDocument::Open(path);
    // The empty user password lets qpdf, pdfinfo and pdftotext open the result below without being
    // given one.
    document->SetStandardSecurity("", "the-owner", 0xFFFFFFF8u);
    document->Save(path, GetParam());

    const auto check = Tool({"qpdf", "--check-linearization", path});
    if (GetParam()) {
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("no linearization errors"), std::string::npos) << check.out;
    } else {
        // The message is looked for in both output streams together, so the check does not depend
        // on which one qpdf writes it to. The exit status is not tested here, because a plain file
        // is no error of the save.
        EXPECT_NE((check.out + check.err).find("is not linearized"), std::string::npos) << check.out;
    }
    EXPECT_EQ(Tool({"qpdf", "--check", path}).status, 0);
    EXPECT_EQ(testsupport::PageCountByPdfinfo(path), 3);
    EXPECT_EQ(testsupport::TextByPdftotext(path), textBefore);
}

INSTANTIATE_TEST_SUITE_P(Modes, DocumentLinearizeTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Linearized" : "Plain"; });

// A path is opened without following a link in any part of it: the file's
// own name or a folder on the way that is a link is refused, at the open and
// at the save, and neither the link nor what it names changes.
TEST(DocumentSaveTest, ALinkOnThePathIsRefusedAndNothingIsWritten) {
    FixtureFolder folder;
    const std::string other = folder / "other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    testsupport::WriteFile(other + "/text.pdf", testsupport::ReadFile(folder / "text.pdf"));
    // The link targets are relative to the fixture folder: link.pdf leads to text.pdf, linked to
    // the folder other, and linked-again to other by way of linked. Each of them would work if it
    // were followed, so a refusal can't come from a missing file.
    ASSERT_EQ(symlink("text.pdf", (folder / "link.pdf").c_str()), 0);
    ASSERT_EQ(symlink("other", (folder / "linked").c_str()), 0);
    ASSERT_EQ(symlink("linked", (folder / "linked-again").c_str()), 0);
    const std::string original = testsupport::ReadFile(folder / "text.pdf");
    // Listed after the links are made, so the comparison at the end shows only what the opens and
    // saves left behind.
    const auto namesBefore = testsupport::ListFolder(folder.path());
    const std::string fileLink = "the file was replaced by a symbolic link";
    const std::string folderLink = "the folder " + (folder / "linked") + " was replaced by a symbolic link";
    // The reason names the first link met on the way. For linked/../link.pdf that is the folder
    // linked, although the text of the path would shorten to link.pdf: the path must not be tidied
    // up before it is checked. For linked-again/text.pdf it is linked-again itself, not the second
    // link behind it.
    const std::pair<std::string, std::string> cases[] = {
        {"link.pdf", fileLink},
        {"linked/text.pdf", folderLink},
        {"linked/../link.pdf", folderLink},
        {"linked-again/text.pdf",
         "the folder " + (folder / "linked-again") + " was replaced by a symbolic link"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        try {
            PdfDocument::Open(folder / name);
            // Reached only when Open did not throw, so a link that is followed fails the test
            // instead of passing unseen.
            ADD_FAILURE() << "opened";
        } catch (const DocumentError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot open " + (folder / name) + ": " + reason);
        }
    }
    // A save under such a path, and a new file through a linked folder.
    for (const auto& [name, reason] :
         {cases[0], cases[1], std::make_pair(std::string("linked/new.pdf"), folderLink)}) {
        SCOPED_TRACE(name);
        // Opened by its real path, so only the save can meet a link. The third target does not
        // exist yet, which shows that making a new file is held to the same rule as replacing one.
        auto document = PdfDocument::Open(other + "/text.pdf");
        document->SetStandardSecurity("", "the-owner", 0xFFFFFFF8u);
        try {
            document->Save(folder / name, false);
            ADD_FAILURE() << "saved";
        } catch (const DocumentError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot save " + (folder / name) + ": " + reason);
        }
    }
    // These two files are what the links lead to: text.pdf through link.pdf, and other/text.pdf
    // through the linked folders. A save that followed a link would have changed one of them or
    // added new.pdf to the folder other.
    EXPECT_EQ(testsupport::ReadFile(folder / "text.pdf"), original);
    EXPECT_EQ(testsupport::ReadFile(other + "/text.pdf"), original);
    EXPECT_EQ(testsupport::ListFolder(folder.path()), namesBefore);
    EXPECT_EQ(testsupport::ListFolder(other), std::vector<std::string>{"text.pdf"});
}

TEST(DocumentSaveTest, TargetsThatAreNoFileAreRefused) {
    FixtureFolder folder;
    // One open document serves all three saves, so a refused save must leave it fit for the next
    // attempt.
    auto document = PdfDocument::Open(folder / "text.pdf");
    ASSERT_EQ(mkdir((folder / "x.pdf").c_str(), 0755), 0);
    ASSERT_EQ(symlink("nowhere.pdf", (folder / "dangling.pdf").c_str()), 0);
    // The link here leads nowhere and gets a reason of its own, unlike a link to a file that
    // exists, which the test above expects to be reported as a replaced file.
    const std::pair<std::string, std::string> cases[] = {
        {"x.pdf", "is a folder"},
        {"dangling.pdf", "the symbolic link points to no file"},
        {"no-folder/new.pdf", "no such file or folder"},
    };
    for (const auto& c : cases) {
        try {
            document->Save(folder / c.first, false);
            ADD_FAILURE() << "saved over " << c.first;
        } catch (const DocumentError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot save " + (folder / c.first) + ": " + c.second);
        }
    }
    // Writing through the dangling link would have made nowhere.pdf with the document in it.
    EXPECT_EQ(testsupport::ReadFile(folder / "nowhere.pdf"), "");
    EXPECT_EQ(testsupport::ListFolder(folder / "x.pdf").size(), 0u);
}

TEST(DocumentSaveTest, FileSizeLimitFailsTheSaveAndKeepsTheOriginal) {
    FixtureFolder folder;
    const std::string path = folder / "images.pdf";
    const std::string before = testsupport::ReadFile(path);
    const auto namesBefore = testsupport::ListFolder(folder.path());

    // In a child, whose file size limit can be lowered without harm to the test.
    const int status = testsupport::RunInChild([&] {
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write fails with EFBIG instead, and the save gets the chance to
        // report it and clean up.
        signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are 4096 bytes. The limit counts only for writing, so
        // the open still reads the whole file; the saved file has to be larger than this for the
        // test to mean anything.
        const rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            auto document = PdfDocument::Open(path);
            document->SetStandardSecurity("", "", 0xFFFFFFF8u);
            document->Save(path, false);
        } catch (const DocumentError& e) {
            // The outcome travels as the exit code: 0 for the expected message, 2 for another
            // message, 1 when the save went through.
            return std::string(e.what()) == "cannot save " + path + ": file too large" ? 0 : 2;
        }
        return 1;
    });
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first; a child
    // killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testsupport::ReadFile(path), before);
    EXPECT_EQ(testsupport::ListFolder(folder.path()), namesBefore);
}

// System calls that fail on request: the Nth write, flush, link or rename
// fails with the given error; writes are short, to exercise the write loop;
// unnamed files can be made unsupported.
class FailingCalls : public SystemCalls {
public:
    // failAt counts from 1 over writes, flushes, links and renames together, in the order the save
    // makes them. Every other call is passed on to the real system, so the files on disk are real.
    FailingCalls(int failAt, int error, bool unnamedSupported)
        : failAt_(failAt), error_(error), unnamedSupported_(unnamedSupported) {}

    // EOPNOTSUPP is how a file system says it has no unnamed files, which sends the save to a
    // named temporary. This refusal is not counted, so it does not move the position of the
    // failing call.
    int OpenUnnamed(int folder) override {
        if (!unnamedSupported_) return Refuse(EOPNOTSUPP);
        return SystemCalls::OpenUnnamed(folder);
    }
    // Writes at most half of what is asked, so the caller has to go on from where the write
    // stopped. Ten bytes take five calls: 5, 2, 1, 1 and 1. A single byte is written whole, since
    // half of it would round down to zero and the loop would never get on.
    ssize_t Write(int fd, const void* data, size_t size) override {
        if (Due()) return Refuse(error_);
        return SystemCalls::Write(fd, data, size > 1 ? size / 2 : size);
    }
    int Sync(int fd) override { return Due() ? Refuse(error_) : SystemCalls::Sync(fd); }
    int Link(int fd, int folder, const std::string& name) override {
        return Due() ? Refuse(error_) : SystemCalls::Link(fd, folder, name);
    }
    int Rename(int folder, const std::string& from, const std::string& to) override {
        return Due() ? Refuse(error_) : SystemCalls::Rename(folder, from, to);
    }
    int Calls() const { return calls_; }

private:
    // Counts the call whether or not it fails, and is true exactly once. With failAt 3 the first
    // two calls work, the third fails and the fourth works again, so whatever the save does after
    // the failure meets a working system. Each override must ask only once per call, or the count
    // would run ahead.
    bool Due() { return ++calls_ == failAt_; }
    // Sets errno and returns -1 as a real system call does, so the save finds its reason in the
    // usual place.
    static int Refuse(int error) {
        errno = error;
        return -1;
    }
    int failAt_, error_;
    bool unnamedSupported_;
    // Starts at zero for each object; the loop below makes a new one for every attempt.
    int calls_ = 0;
};

// The errno to inject, the words it must produce in the message, and whether unnamed files work.
// With the last one false, the save has to go through a named temporary, which makes its calls in
// another way.
struct IoLoopCase {
    const char* label;
    int error;
    const char* reason;
    bool unnamedSupported;
};

class DocumentIoErrorLoopTest : public ::testing::TestWithParam<IoLoopCase> {};

// Fails the first counted call, then in a fresh attempt the second, and so on until a save gets
// through. If a save makes nine such calls, attempts 1 to 9 each fail at a different one and
// attempt 10 completes.
TEST_P(DocumentIoErrorLoopTest, EveryFailingCallLeavesTheOriginalOrTheWholeNewFile) {
    const IoLoopCase& c = GetParam();
    FixtureFolder folder;
    const std::string path = folder / "big.pdf";
    fixtures::WriteImagePdf(path, 12);  // several writes' worth
    const std::string original = testsupport::ReadFile(path);
    const auto namesBefore = testsupport::ListFolder(folder.path());
    const auto table = testsupport::ThumbnailPalette();

    int failAt = 1;
    for (;; ++failAt) {
        // A bound against looping for ever, should every attempt end in an error.
        ASSERT_LT(failAt, 1000) << "the save never completed";
        FailingCalls calls(failAt, c.error, c.unnamedSupported);
        bool failed = false;
        try {
            // Opened anew each time, because the attempt before may have replaced the file and had
            // it put back.
            auto document = PdfDocument::Open(path);
            document->SetStandardSecurity("", "the-owner", 0xFFFFF0C0u);
            document->CreateThumbnails(0, PdfDocument::kLastPage, table.data(), 255);
            // Odd attempts save plain and even ones linearized, so both ways of writing meet
            // failures in one run.
            document->Save(path, failAt % 2 == 0, calls);
        } catch (const DocumentError& e) {
            failed = true;
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << failAt << ": " << e.what();
        }
        // Holds after failed and completed attempts alike: no temporary file may stay behind.
        EXPECT_EQ(testsupport::ListFolder(folder.path()), namesBefore) << "after failing call " << failAt;
        const std::string now = testsupport::ReadFile(path);
        // The content is compared instead of trusting the failed flag, because a save can report
        // an error and still have replaced the file: the folder's flush comes after the rename.
        // Old and new are both allowed then, but nothing in between.
        if (now != original) {
            // Only a complete new file may have replaced it.
            EXPECT_EQ(Tool({"qpdf", "--check", path}).status, 0) << "after failing call " << failAt;
            unsigned word = 0;
            // Reading back the word set above shows that the file in place is the newly secured
            // one, complete with its encryption.
            EXPECT_TRUE(testsupport::ReadPermissionWord(path, "", word));
            EXPECT_EQ(word, 0xFFFFF0C0u);
            // Puts the original back, or the next attempt would open a file already secured with
            // an owner password it does not give.
            testsupport::WriteFile(path, original);
        }
        if (!failed) {
            // An attempt without an error must really have changed the file; a save that did
            // nothing would otherwise end the loop as a success.
            EXPECT_NE(now, original);
            break;
        }
    }
    // Writes, the file's flush, naming, the rename and the folder's flush.
    EXPECT_GE(failAt, c.unnamedSupported ? 6 : 5);
}

INSTANTIATE_TEST_SUITE_P(Errors, DocumentIoErrorLoopTest,
                         ::testing::Values(IoLoopCase{"DiskFull", ENOSPC, "the disk is full", true},
                                           IoLoopCase{"IoError", EIO, "input/output error", true},
                                           IoLoopCase{"DiskFullNamedTemporary", ENOSPC, "the disk is full", false},
                                           IoLoopCase{"IoErrorNamedTemporary", EIO, "input/output error", false}),
                         [](const auto& param) { return std::string(param.param.label); });

// A folder the save can't write into (tests run as root, who may write
// anywhere, so the refusal is injected).
class ReadOnlyFolder : public SystemCalls {
public:
    explicit ReadOnlyFolder(int error) : error_(error) {}
    // Both ways of making a temporary file are refused with the same error, so falling back from
    // an unnamed to a named one does not help. The remaining calls stay real.
    int OpenUnnamed(int) override { return Refuse(); }
    int OpenExclusive(int, const std::string&) override { return Refuse(); }

private:
    int Refuse() const {
        errno = error_;
        return -1;
    }
    int error_;
};

TEST(DocumentSaveTest, FolderWithoutWriteAccessFailsWithItsReason) {
    FixtureFolder folder;
    const std::string path = folder / "text.pdf";
    const std::string before = testsupport::ReadFile(path);
    // Each errno must come out as its own words, not as one general message about a failed save.
    const std::pair<int, std::string> cases[] = {{EROFS, "the file system is read-only"}, {EACCES, "permission denied"}};
    for (const auto& c : cases) {
        ReadOnlyFolder calls(c.first);
        auto document = PdfDocument::Open(path);
        try {
            document->Save(path, false, calls);
            ADD_FAILURE() << "saved";
        } catch (const DocumentError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot save " + path + ": " + c.second);
        }
    }
    EXPECT_EQ(testsupport::ReadFile(path), before);
}

}  // namespace

// Read-only files and folders are refused before anything is written, for
// root as well (tests run as root, who may write anything, so the mode bits
// are what count).
TEST(DocumentSaveTest, ReadOnlyFilesAndFoldersAreRefusedAndLeftAsTheyAre) {
    FixtureFolder folder;
    const std::string locked = folder / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    testsupport::WriteFile(locked + "/in-locked.pdf", testsupport::ReadFile(folder / "text.pdf"));
    testsupport::WriteFile(folder / "read-only.pdf", testsupport::ReadFile(folder / "text.pdf"));
    // The modes are set after the files are written, and the folder's last, so that the setup
    // works for an ordinary user as well.
    ASSERT_EQ(chmod((folder / "read-only.pdf").c_str(), 0444), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    const auto namesBefore = testsupport::ListFolder(folder.path());
    const auto lockedBefore = testsupport::ListFolder(locked);
    const std::string original = testsupport::ReadFile(folder / "text.pdf");

    // The first target is refused for its own mode, the other two for the mode of their folder,
    // since the new file is made there. The last one does not exist yet, so the folder alone has
    // to be the reason.
    const std::pair<std::string, std::string> cases[] = {
        {"read-only.pdf", "the file is read-only"},
        {"locked/in-locked.pdf", "the folder is read-only"},
        {"locked/new.pdf", "the folder is read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The source is a writable file outside the locked folder, so the refusal can only come
        // from the target.
        auto document = PdfDocument::Open(folder / "text.pdf");
        document->SetStandardSecurity("", "the-owner", 0xFFFFFFF8u);
        try {
            document->Save(folder / c.first, false);
            ADD_FAILURE() << "saved";
        } catch (const DocumentError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot save " + (folder / c.first) + ": " + c.second);
        }
    }
    EXPECT_EQ(testsupport::ReadFile(folder / "read-only.pdf"), original);
    EXPECT_EQ(testsupport::ReadFile(locked + "/in-locked.pdf"), original);
    // The modes must be unchanged too: a save may not make something writable in order to get
    // through.
    EXPECT_EQ(testsupport::FileMode(folder / "read-only.pdf"), 0444u);
    EXPECT_EQ(testsupport::FileMode(locked), 0555u);
    EXPECT_EQ(testsupport::ListFolder(folder.path()), namesBefore);
    EXPECT_EQ(testsupport::ListFolder(locked), lockedBefore);
    // Gives the folder its write permission back, without which a user other than root could not
    // delete the file in it.
    chmod(locked.c_str(), 0755);
}

// The same refusals for a user who is not root, where the mode bits allow
// writing but the files and folders belong to someone else.
TEST(DocumentSaveTest, FilesAndFoldersOfAnotherUserAreRefusedForAnOrdinaryUser) {
    // Only root can switch to another user, so anyone else skips the test.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take on another user";
    FixtureFolder folder;
    const std::string shared = folder / "shared";  // anyone may write here
    const std::string owned = folder / "owned";    // only its owner may
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // mkdir reduces the mode by the umask: with a umask of 022, 0777 becomes 0755. chmod is not
    // subject to it and sets the mode exactly.
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(owned.c_str(), 0755), 0);
    const std::string original = testsupport::ReadFile(folder / "text.pdf");
    testsupport::WriteFile(shared + "/others.pdf", original);
    // Each case has a single obstacle. This file may be read but not written by others, in a
    // folder open to all; the one below may be written by anyone, but its folder admits no changes
    // by others.
    ASSERT_EQ(chmod((shared + "/others.pdf").c_str(), 0644), 0);
    testsupport::WriteFile(owned + "/anyones.pdf", original);
    ASSERT_EQ(chmod((owned + "/anyones.pdf").c_str(), 0666), 0);
    // The other user has to pass through this folder to reach either file.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);

    const std::pair<std::string, std::string> cases[] = {
        {shared + "/others.pdf", "the file is read-only"},
        {owned + "/anyones.pdf", "the folder is read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // A user and group that own nothing on the system.
        const uid_t nobody = 54321;
        // Runs in a child because a process that has given up root can't take it back, and the
        // checks after it need root again. The outcome comes back as text: the error message, or a
        // word that matches no expected message.
        const std::string text = testsupport::TextFromChild([&]() -> std::string {
            if (!testsupport::BecomeUser(nobody, nobody)) return "cannot change user";
            try {
                auto document = PdfDocument::Open(c.first);
                document->Save(c.first, false);
            } catch (const DocumentError& e) {
                return e.what();
            }
            return "saved";
        });
        // A folder further up may be closed to the other user. The open then fails before the save
        // is tried, which says nothing about the save, so the test is skipped.
        if (text.find("cannot open") != std::string::npos) GTEST_SKIP() << "the test folder is out of reach: " << text;
        EXPECT_EQ(text, "cannot save " + c.first + ": " + c.second);
        EXPECT_EQ(testsupport::ReadFile(c.first), original);
    }
    EXPECT_EQ(testsupport::ListFolder(shared), std::vector<std::string>{"others.pdf"});
    EXPECT_EQ(testsupport::ListFolder(owned), std::vector<std::string>{"anyones.pdf"});
    struct stat info;
    ASSERT_EQ(stat((shared + "/others.pdf").c_str(), &info), 0);
    // Still owned by root. Anyone may rename files in the shared folder, so a save that skipped
    // the check could have put a new file here, owned by the other user.
    EXPECT_EQ(info.st_uid, 0u);
}

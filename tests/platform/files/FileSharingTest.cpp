// The delete-sharing rule: a delete-on-close open and an open without
// FILE_SHARE_DELETE exclude each other, between processes and within one.
#include <gtest/gtest.h>

#include "support/OtherProcess.h"
#include "support/FileText.h"
#include "support/TempFolder.h"
#include "Win32Api.h"

using testsupport::Exists;
using testsupport::FileMode;
using testsupport::FileSize;
using testsupport::ReadFile;
using testsupport::OtherProcess;
using testsupport::TempFolder;

namespace {

// Opens one file twice with different sharing and checks whether the second open is let in. Three
// modes are paired in a table, and each pair runs twice: with the first open held in a child
// process, and with both opens in this one. The remaining tests cover what follows from the rule:
// a retry after the other side closes, a refused open that must not empty the file, and a mapping
// that outlives its file handle.
const DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
const DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD kDeleteOnClose = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;

struct OpenMode {
    DWORD share;
    DWORD flags;
};

// Does not share deletion, so it conflicts with a delete-on-close open in either order.
const OpenMode kPlain = {kShareReadWrite, FILE_ATTRIBUTE_NORMAL};
const OpenMode kShareDelete = {kShareAll, FILE_ATTRIBUTE_NORMAL};
// Asks for deletion without sharing it, which is why two such opens exclude each other, while
// kShareDelete gets along with it.
const OpenMode kDelete = {kShareReadWrite, kDeleteOnClose};

// Fails on a missing file unless another disposition is passed, so the tests write the file first.
HANDLE OpenWith(const std::string& path, OpenMode mode, DWORD disposition = OPEN_EXISTING) {
    return CreateFileA(path.c_str(), kReadWrite, mode.share, nullptr, disposition, mode.flags, nullptr);
}

// Opens the file in a child process and keeps it open there.
class HeldElsewhere {
public:
    // Passes two steps to OtherProcess: one opens the file and reports zero or the error code, the
    // other closes it. Both capture this, so the object must stay where it is for as long as
    // process_ may run them.
    HeldElsewhere(const std::string& path, OpenMode mode)
        : process_(
              [this, path, mode]() -> uint32_t {
                  // Kept in the member so that the closing step can find the handle later.
                  handle_ = OpenWith(path, mode);
                  return handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
              },
              [this]() { CloseHandle(handle_); }) {}
    // Zero means that the file is open over there. Tests assert this first, since otherwise their
    // own open would meet no rival.
    uint32_t Result() const { return process_.Result(); }
    void Release() { process_.Release(); }

private:
    // Must stay above process_: members are initialised in order of declaration, so the handle has
    // its starting value before process_ is built with the steps that use it.
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    OtherProcess process_;
};

struct SharingCase {
    const char* name;
    OpenMode held;
    OpenMode later;
    bool laterSucceeds;
};

// What Windows does for the opens the system makes; in every case the first
// open succeeds.
const SharingCase kCases[] = {
    {"PlainThenDeleteOnCloseFails", kPlain, kDelete, false},
    {"DeleteOnCloseThenPlainFails", kDelete, kPlain, false},
    {"DeleteOnCloseThenShareDeleteSucceeds", kDelete, kShareDelete, true},
    {"ShareDeleteThenDeleteOnCloseSucceeds", kShareDelete, kDelete, true},
    {"PlainThenPlainSucceeds", kPlain, kPlain, true},
    {"DeleteOnCloseThenDeleteOnCloseFails", kDelete, kDelete, false},
};

void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.name; }

class SharingRule : public ::testing::TestWithParam<SharingCase> {};

TEST_P(SharingRule, BetweenTwoProcesses) {
    TempFolder folder;
    const std::string path = folder.Write("job.tmp", "block");
    const SharingCase& c = GetParam();

    HeldElsewhere other(path, c.held);
    ASSERT_EQ(other.Result(), 0u);
    HANDLE later = OpenWith(path, c.later);
    if (c.laterSucceeds) {
        EXPECT_NE(later, INVALID_HANDLE_VALUE);
        if (later != INVALID_HANDLE_VALUE) CloseHandle(later);
    } else {
        EXPECT_EQ(later, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Matters most when the refused open is a delete-on-close one, which must not remove a
        // file it never got to open.
        EXPECT_TRUE(Exists(path)) << "a refused open must leave the file alone";
    }
}

TEST_P(SharingRule, WithinOneProcess) {
    TempFolder folder;
    const std::string path = folder.Write("job.tmp", "block");
    const SharingCase& c = GetParam();

    HANDLE first = OpenWith(path, c.held);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE later = OpenWith(path, c.later);
    // Compares both outcomes in one line: the handle must be valid exactly when the table says so.
    EXPECT_EQ(later != INVALID_HANDLE_VALUE, c.laterSucceeds);
    if (!c.laterSucceeds) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    if (later != INVALID_HANDLE_VALUE) CloseHandle(later);
    CloseHandle(first);
}

INSTANTIATE_TEST_SUITE_P(Files, SharingRule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SharingCase>& testCase) {
                             return testCase.param.name;
                         });

// The timed-out job: the driver's delete-on-close open fails while the
// plug-in still holds the file, and works once the plug-in has let go.
TEST(FileSharing, DeleteOnCloseWorksOnceTheOtherProcessCloses) {
    TempFolder folder;
    const std::string path = folder.Write("job.tmp", "block");

    HeldElsewhere plugIn(path, kPlain);
    ASSERT_EQ(plugIn.Result(), 0u);
    EXPECT_EQ(OpenWith(path, kDelete), INVALID_HANDLE_VALUE);
    // The open below can only work if the child has closed the file by the time this returns.
    plugIn.Release();

    HANDLE driver = OpenWith(path, kDelete);
    ASSERT_NE(driver, INVALID_HANDLE_VALUE);
    CloseHandle(driver);
    // Closing the only handle must remove the file, which shows that the second open really took
    // the delete-on-close flag.
    EXPECT_FALSE(Exists(path));
}

TEST(FileSharing, RefusedCreateAlwaysDoesNotTruncate) {
    TempFolder folder;
    const std::string path = folder.Write("job.tmp", "the plug-in's result");

    HeldElsewhere other(path, kDelete);
    ASSERT_EQ(other.Result(), 0u);
    // CREATE_ALWAYS empties an existing file, so the sharing check has to come before the
    // truncation.
    EXPECT_EQ(OpenWith(path, kPlain, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(ReadFile(path), "the plug-in's result");
}

// A mapping keeps the file's open alive, and with it the lock, after the file
// handle is closed, as a Windows mapping keeps its file object.
TEST(FileSharing, MappingKeepsTheFileHeld) {
    TempFolder folder;
    const std::string path = folder.Write("job.tmp", "block");

    HANDLE file = OpenWith(path, kPlain);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // From here on the mapping alone keeps the file held, and the next open must still be refused.
    CloseHandle(file);
    EXPECT_EQ(OpenWith(path, kDelete), INVALID_HANDLE_VALUE);
    // Gives up the last hold on the file, so the same open now succeeds.
    CloseHandle(mapping);

    HANDLE later = OpenWith(path, kDelete);
    EXPECT_NE(later, INVALID_HANDLE_VALUE);
    if (later != INVALID_HANDLE_VALUE) CloseHandle(later);
}

}  // namespace

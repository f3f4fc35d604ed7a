// Opening and creating files: dispositions, the last error of each failure,
// the mode of new files and delete-on-close.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/FileText.h"
#include "support/TempFolder.h"
#include "Win32Api.h"

using testsupport::Exists;
using testsupport::FileMode;
using testsupport::FileSize;
using testsupport::ReadFile;
using testsupport::TempFolder;

namespace {

const DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
const DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Asks for write access as well as read, which TRUNCATE_EXISTING requires and which makes a file
// of mode 0400 fail to open for an ordinary user.
HANDLE Open(const std::string& path, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(path.c_str(), kReadWrite, kShare, nullptr, disposition, flags, nullptr);
}

struct DispositionCase {
    const char* name;
    DWORD disposition;
    bool fileExists;
    bool succeeds;
    DWORD lastError;       // after the call (success: what Windows leaves, or 0 when unspecified)
    // Null means that no file may exist afterwards, while "" means that it exists and is empty.
    const char* contents;  // of the file afterwards, when it exists
};

// Pairs each of the five dispositions with a missing and an existing file. An existing file starts
// as "old", so the last column shows whether the call kept the contents or emptied them.
const DispositionCase kDispositions[] = {
    {"CreateNewOnMissing", CREATE_NEW, false, true, 0, ""},
    {"CreateNewOnExisting", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
    {"CreateAlwaysOnMissing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"CreateAlwaysOnExisting", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
    {"OpenExistingOnMissing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"OpenExistingOnExisting", OPEN_EXISTING, true, true, 0, "old"},
    {"OpenAlwaysOnMissing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"OpenAlwaysOnExisting", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
    {"TruncateExistingOnExisting", TRUNCATE_EXISTING, true, true, 0, ""},
    {"TruncateExistingOnMissing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
};

// Found by GoogleTest through the argument's type; failure messages then show the row's name
// instead of the raw bytes of the struct.
void PrintTo(const DispositionCase& c, std::ostream* out) { *out << c.name; }

class Disposition : public ::testing::TestWithParam<DispositionCase> {};

TEST_P(Disposition, OpensCreatesOrFailsAsWindows) {
    const DispositionCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "file.pdf";
    if (c.fileExists) folder.Write("file.pdf", "old");

    // Clears what an earlier call left, so that an ERROR_ALREADY_EXISTS seen below comes from this
    // open.
    SetLastError(0);
    HANDLE file = Open(path, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.succeeds);
    // Failures are always compared. A success is compared when its row names a code, as with
    // ERROR_ALREADY_EXISTS for OPEN_ALWAYS on an existing file; a success with 0 is not.
    if (!c.succeeds || c.lastError != 0) {
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    if (file != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(file));
    }
    if (c.contents != nullptr) {
        EXPECT_EQ(ReadFile(path), c.contents);
    } else {
        EXPECT_FALSE(Exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Disposition, ::testing::ValuesIn(kDispositions),
                         [](const ::testing::TestParamInfo<DispositionCase>& testCase) {
                             // The row name becomes the end of the test name, so it has to be
                             // unique and made of letters and digits.
                             return testCase.param.name;
                         });

TEST(CreateFile, LastErrorTellsWhatFailed) {
    TempFolder folder;
    const std::string file = folder.Write("plain.txt", "x");
    mkdir((folder / "sub").c_str(), 0700);
    const std::string locked = folder.Write("locked.txt", "x");
    chmod(locked.c_str(), 0400);
    // Root passes over permission bits and could open the 0400 file for writing, so that check is
    // left out for root.
    const bool isRoot = geteuid() == 0;

    // A missing last part gives "file not found", while a missing folder, or a plain file in a
    // folder's place, gives "path not found". The name of 300 characters exceeds the 255 bytes
    // that common Linux file systems allow for one part.
    struct Case {
        std::string path;
        DWORD expected;
    } cases[] = {
        {folder / "missing.txt", ERROR_FILE_NOT_FOUND},
        {folder / "no-folder/missing.txt", ERROR_PATH_NOT_FOUND},
        {file + "/under-a-file.txt", ERROR_PATH_NOT_FOUND},
        {folder / "sub", ERROR_ACCESS_DENIED},  // a folder is not opened as a file
        {folder / std::string(300, 'n'), ERROR_FILENAME_EXCED_RANGE},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(c.path, OPEN_EXISTING), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.expected) << c.path;
    }
    if (!isRoot) {
        EXPECT_EQ(Open(locked, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

TEST(CreateFile, NewFilesAreOwnerOnly) {
    TempFolder folder;
    // With the mask at 0, the mode seen below is the one CreateFileA asked for. Under a mask of
    // 077 a file requested as 0666 would come out as 0600 too. The old mask returns before the
    // assertion, which may leave the test.
    const mode_t previous = umask(0);
    HANDLE file = Open(folder / "secret.tmp", CREATE_NEW);
    umask(previous);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(FileMode(folder / "secret.tmp"), 0600u);
}

TEST(CreateFile, DeleteOnCloseRemovesTheFileAtClose) {
    TempFolder folder;
    const std::string path = folder.Write("job.tmp", "x");
    HANDLE file = Open(path, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Exists(path)) << "deleted before the close";
    CloseHandle(file);
    EXPECT_FALSE(Exists(path));
}

// Windows deletes the file the handle has open; a file moved into its name in
// the meantime is someone else's and stays.
TEST(CreateFile, DeleteOnCloseSparesAFileThatTookItsName) {
    TempFolder folder;
    const std::string path = folder.Write("job.tmp", "ours");
    const std::string other = folder.Write("other.tmp", "theirs");
    HANDLE file = Open(path, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The rename replaces the directory entry: the handle still has "ours" open, now without a
    // name, and the path leads to "theirs". A close that deleted by path alone would remove the
    // wrong file.
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    CloseHandle(file);
    EXPECT_EQ(ReadFile(path), "theirs");
}

TEST(CreateFile, HandlesAreClosedOnce) {
    TempFolder folder;
    HANDLE file = Open(folder / "a.tmp", CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    // Nothing is opened between the two closes, since a new file could be given the same handle
    // value and this close would then succeed.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(nullptr));
    // This is the value a failed CreateFileA returns, so closing the result of a failed open
    // reports false.
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

}  // namespace

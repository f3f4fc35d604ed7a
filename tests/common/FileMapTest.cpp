// FileMap: the temporary file of a job, opened by path, deleted on close, and
// the last error of whatever step failed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "FileMap.h"
#include "JobBlock.h"
#include "MakeTempFileName.h"
#include "support/OtherProcess.h"
#include "support/FileText.h"
#include "support/TempFolder.h"

using testsupport::Exists;
using testsupport::FileMode;
using testsupport::FileSize;
using testsupport::ReadFile;
using testsupport::OtherProcess;
using testsupport::TempFolder;

namespace {

// Exercises FileMap on real files: the tests open or create a mapping, look at its public fields,
// close it and then inspect what is left on disk. ExpectEmpty states the condition expected after
// a failed open and after Close. It leaves out deleteOnClose because that flag is not reset with
// the other fields. Tests that depend on the system's temporary folder use a fixture that
// redirects it through the environment, and the last one passes a job block between two processes.
void ExpectEmpty(const FileMap& map) {
    EXPECT_EQ(map.name, nullptr);
    EXPECT_EQ(map.size, 0u);
    EXPECT_EQ(map.file, nullptr);
    EXPECT_EQ(map.mapping, nullptr);
    EXPECT_EQ(map.view, nullptr);
}

bool AllZero(const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Points the system's temporary folder at a test folder: "temp" in a runtime
// folder of the test's own, in memory.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // An unset variable and an empty one are different states, so the flag records which it
        // was. The text is copied because setenv may invalidate the pointer getenv returned.
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        // The environment belongs to the whole process, so TearDown has to undo this or later
        // tests would look for their temporary folder inside this test's own.
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        std::filesystem::create_directory(temp_);
        // Replaces the mode outright, which gives 0700 whatever the umask did to the new folder.
        std::filesystem::permissions(temp_, std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        if (hadOld_) {
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    // Counts entries of any name, so a result of 0 shows that nothing at all was left in the
    // folder.
    size_t FilesInTemp() const {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temp_)) {
            (void)entry;
            ++count;
        }
        return count;
    }

    TempFolder runtime_{"nvtest-", "/dev/shm"};
    // Members are initialised in declaration order, so runtime_ must stay above this line, which
    // reads it.
    std::string temp_ = runtime_ / "temp";
    TempFolder other_;

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST(FileMap, OpenOfAMissingPathFailsWithCreateFilesError) {
    TempFolder folder;
    const struct {
        std::string path;
        DWORD error;
    } cases[] = {
        {folder / "missing.tmp", ERROR_FILE_NOT_FOUND},
        {folder / "no-folder/missing.tmp", ERROR_PATH_NOT_FOUND},
    };
    for (bool deleteOnClose : {false, true}) {
        for (const auto& c : cases) {
            FileMap map;
            EXPECT_FALSE(map.Open(c.path.c_str(), 1320, false, deleteOnClose));
            // Read straight after Open, before another call can replace the value. A missing last
            // component and a missing folder above it must give different codes.
            EXPECT_EQ(GetLastError(), c.error) << c.path;
            ExpectEmpty(map);
            EXPECT_EQ(map.deleteOnClose, deleteOnClose) << "the flag keeps the value given";
        }
    }
}

TEST(FileMap, OpenOfAnEmptyFileMakesItABlockOfZeros) {
    TempFolder folder;
    const std::string path = folder.Write("job.tmp", "");
    FileMap map;
    // Zero fill is off here: the zeros come from growing the file from 0 to 1320 bytes, and the
    // growth must still be there after Close.
    ASSERT_TRUE(map.Open(path.c_str(), 1320, false, false));
    EXPECT_STREQ(map.name, path.c_str());
    EXPECT_EQ(map.size, 1320u);
    EXPECT_TRUE(AllZero(map.view, 1320));
    map.Close();
    ExpectEmpty(map);
    EXPECT_EQ(ReadFile(path), std::string(1320, '\0'));
}

TEST(FileMap, OpenOfALongerFileMapsItsStartAndKeepsItsLength) {
    TempFolder folder;
    const std::string contents(4000, 'q');
    const std::string path = folder.Write("big.tmp", contents);
    FileMap map;
    ASSERT_TRUE(map.Open(path.c_str(), 1320, false, false));
    EXPECT_EQ(std::string(static_cast<char*>(map.view), 1320), contents.substr(0, 1320));
    // A single byte written through the view has to reach the file, while the 2680 bytes beyond
    // the 1320 mapped ones stay as they are.
    static_cast<char*>(map.view)[0] = 'W';
    map.Close();
    EXPECT_EQ(FileSize(path), 4000);
    EXPECT_EQ(ReadFile(path), "W" + contents.substr(1));
}

TEST(FileMap, ZeroFillClearsAnExistingFile) {
    TempFolder folder;
    // The file already has the full 1320 bytes, so zeros in the view can only come from the zero
    // fill and not from growth.
    const std::string path = folder.Write("job.tmp", std::string(1320, 'x'));
    FileMap map;
    ASSERT_TRUE(map.Open(path.c_str(), 1320, true, false));
    EXPECT_TRUE(AllZero(map.view, 1320));
    map.Close();
    EXPECT_EQ(ReadFile(path), std::string(1320, '\0'));
}

TEST(FileMap, DeleteOnCloseRemovesTheFileAtCloseAndAtDestruction) {
    TempFolder folder;
    const std::string closed = folder.Write("closed.tmp", "");
    const std::string destroyed = folder.Write("destroyed.tmp", "");
    {
        FileMap map;
        ASSERT_TRUE(map.Open(closed.c_str(), 1320, false, true));
        // The file must still be there while it is mapped; only Close may remove it.
        EXPECT_TRUE(Exists(closed));
        EXPECT_TRUE(map.Close());
        EXPECT_FALSE(Exists(closed));
        EXPECT_TRUE(map.deleteOnClose) << "Close keeps the flag";
    }
    {
        FileMap map;
        // There is no Close in this block, so the deletion has to come from the destructor at the
        // closing brace.
        ASSERT_TRUE(map.Open(destroyed.c_str(), 1320, false, true));
    }
    EXPECT_FALSE(Exists(destroyed));
}

TEST(FileMap, CloseOnAnEmptyObjectChangesNothing) {
    FileMap map;
    // Closing counts as success even when nothing was opened, and repeating it is harmless.
    EXPECT_TRUE(map.Close());
    EXPECT_TRUE(map.Close());
    ExpectEmpty(map);
    EXPECT_FALSE(map.deleteOnClose);
}

TEST(FileMap, OpenOfAFolderFailsAndLeavesTheObjectEmpty) {
    TempFolder folder;
    FileMap map;
    EXPECT_FALSE(map.Open(folder.path().c_str(), 1320, false, false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ExpectEmpty(map);
}

TEST_F(InTempFolder, CreateTempWithoutAFolderUsesTheTemporaryFolder) {
    // Null and the empty string both mean "no folder given". The cast makes both list elements
    // const char*, without which the list's type could not be deduced.
    for (const char* folder : {static_cast<const char*>(nullptr), ""}) {
        FileMap map;
        ASSERT_TRUE(map.CreateTemp(folder, "nv", 1320, false, false));
        // Copied before Close, which sets map.name to null; the checks on the file afterwards need
        // the path.
        const std::string name = map.name;
        // With position 0, rfind can match only at the very start, so this is a prefix test.
        EXPECT_EQ(name.rfind(temp_ + "/nv", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_TRUE(AllZero(map.view, 1320)) << "a fresh file reads as zeros without zero fill";
        map.Close();
        EXPECT_EQ(FileSize(name), 1320) << "the file stays on disk";
        EXPECT_EQ(FileMode(name), 0600u) << "it carries passwords";
    }
}

TEST_F(InTempFolder, CreateTempInAGivenFolder) {
    FileMap map;
    ASSERT_TRUE(map.CreateTemp(other_.path().c_str(), "nv", 1320, false, true));
    const std::string name = map.name;
    EXPECT_EQ(name.rfind(other_.path() + "/nv", 0), 0u) << name;
    map.Close();
    EXPECT_FALSE(Exists(name)) << "created with delete-on-close";
    EXPECT_EQ(FilesInTemp(), 0u);
}

TEST_F(InTempFolder, CreateTempInAMissingFolderFailsWithoutFallingBack) {
    FileMap map;
    // Set to the opposite of the argument passed below, so a flag stored before the name was made
    // would show. Open differs: it keeps the given flag even when it fails.
    map.deleteOnClose = true;
    const std::string missing = other_ / "missing";
    EXPECT_FALSE(map.CreateTemp(missing.c_str(), "nv", 1320, false, false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    ExpectEmpty(map);
    EXPECT_TRUE(map.deleteOnClose) << "a failed name leaves the object as it was";
    EXPECT_EQ(FilesInTemp(), 0u) << "nothing made in the temporary folder";

    char name[MAX_PATH];
    // Calls the name maker directly to show that it refuses a missing folder itself instead of
    // turning to the temporary one.
    EXPECT_FALSE(MakeTempFileName(missing.c_str(), "nv", name));
    EXPECT_EQ(FilesInTemp(), 0u);
}

// The exchange of one job as the driver and the plug-in make it, with the
// plug-in in another process. While the plug-in still holds the file (a
// timed-out job), the driver's reopen with delete-on-close is refused and the
// file stays; once it has let go, the reopen reads the result and deletes it.
TEST_F(InTempFolder, JobExchangeBetweenTwoProcesses) {
    FileMap driver;
    ASSERT_TRUE(driver.CreateTemp(nullptr, "nv", kJobBlockSize, false, false));
    const std::string path = driver.name;
    std::strcpy(static_cast<JobBlock*>(driver.view)->sourcePath, "/data/a.pdf");
    // Created without delete-on-close, so the path written above outlives this Close and the other
    // process can open it.
    driver.Close();

    FileMap plugIn;
    // The first procedure leaves its mapping open on purpose, because the refusal checked below
    // depends on it; the second lets go of the file when released. Result 0 means the path arrived
    // intact.
    OtherProcess plugInProcess(
        [&plugIn, &path]() -> uint32_t {
            if (!plugIn.Open(path.c_str(), kJobBlockSize, false, false)) return GetLastError();
            auto* block = static_cast<JobBlock*>(plugIn.view);
            if (std::strcmp(block->sourcePath, "/data/a.pdf") != 0) return 1;
            std::strcpy(block->errorText, "The file is damaged.");
            return 0;
        },
        [&plugIn]() { plugIn.Close(); });
    ASSERT_EQ(plugInProcess.Result(), 0u);

    EXPECT_FALSE(driver.Open(path.c_str(), kJobBlockSize, false, true));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ExpectEmpty(driver);
    // The refused open asked for delete-on-close, yet it must not remove a file it never got hold
    // of.
    EXPECT_TRUE(Exists(path));

    plugInProcess.Release();
    // The same object is used again, so a failed Open must leave it fit for another.
    ASSERT_TRUE(driver.Open(path.c_str(), kJobBlockSize, false, true));
    EXPECT_STREQ(static_cast<JobBlock*>(driver.view)->errorText, "The file is damaged.");
    driver.Close();
    EXPECT_FALSE(Exists(path));
}

}  // namespace

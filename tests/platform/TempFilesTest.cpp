// The temporary folder and unique temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "TestFolder.h"
#include "Win32Api.h"

namespace {

// Sets TMPDIR for one test and puts the old value back.
class TmpDirSetting {
public:
    // A null value unsets TMPDIR, while an empty string sets it to empty; the tests need both
    // cases. The old value is copied into a string before the change, because the pointer from
    // getenv may no longer hold after setenv or unsetenv.
    explicit TmpDirSetting(const char* value) {
        const char* old = std::getenv("TMPDIR");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        if (value != nullptr) {
            setenv("TMPDIR", value, 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    ~TmpDirSetting() {
        if (hadOld_) {
            setenv("TMPDIR", old_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

std::string TempPath() {
    char buffer[MAX_PATH];
    // On success the returned length leaves out the NUL. Building the string from that length, not
    // from the NUL, makes a wrong count show up in the comparisons.
    const DWORD length = GetTempPathA(MAX_PATH, buffer);
    return std::string(buffer, length);
}

TEST(TempPath, FromTmpDirWithOneTrailingSeparator) {
    {
        TmpDirSetting setting("/var/tmp/jobs");
        EXPECT_EQ(TempPath(), "/var/tmp/jobs/");
    }
    {
        TmpDirSetting setting("/var/tmp/jobs/");
        EXPECT_EQ(TempPath(), "/var/tmp/jobs/");
    }
    {
        TmpDirSetting setting(nullptr);
        EXPECT_EQ(TempPath(), "/tmp/");
    }
    {
        TmpDirSetting setting("");
        EXPECT_EQ(TempPath(), "/tmp/");
    }
}

TEST(TempPath, TooSmallABufferGetsTheSizeNeeded) {
    TmpDirSetting setting("/var/tmp/jobs");
    char small[4] = "abc";
    // The setting has 13 characters, so the count of 14 includes the separator that would be
    // added. The buffer must keep its old text.
    EXPECT_EQ(GetTempPathA(sizeof small, small), 15u);  // 14 characters and the NUL
    EXPECT_STREQ(small, "abc");
}

TEST(TempFileName, CreatesDistinctEmptyOwnerOnlyFiles) {
    TestFolder folder;
    // With no umask, mode 0600 must come from the creating call itself. Under a umask of 077, a
    // file asked for with 0666 would also show 0600 and hide the mistake.
    const mode_t previous = umask(0);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        char name[MAX_PATH];
        ASSERT_NE(GetTempFileNameA(folder.path().c_str(), "nvx", 0, name), 0u);
        names.insert(name);
        EXPECT_EQ(FileSize(name), 0);
        EXPECT_EQ(FileMode(name), 0600u);
    }
    umask(previous);
    EXPECT_EQ(names.size(), 20u);

    const std::regex pattern(folder.path() + "/nvx[0-9A-F]{1,4}\\.tmp");
    for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, pattern)) << name;
}

TEST(TempFileName, PrefixIsCutToThreeCharactersAndUniqueIsUsedAsGiven) {
    TestFolder folder;
    char name[MAX_PATH];
    // The folder ends in a separator here, which must not be doubled. The number 0x2A appears in
    // the name as the hex digits 2A and comes back as the result.
    EXPECT_EQ(GetTempFileNameA((folder.path() + "/").c_str(), "norvastel", 0x2A, name), 0x2Au);
    EXPECT_EQ(std::string(name), folder.path() + "/nor2A.tmp");
    EXPECT_FALSE(Exists(name)) << "a given number only makes the name";
}

TEST(TempFileName, FailsInAMissingFolderAndCreatesNothing) {
    TestFolder folder;
    char name[MAX_PATH] = "";
    // Unique number 0 asks for a file to be created, so the missing folder matters; with a given
    // number no file is made.
    EXPECT_EQ(GetTempFileNameA((folder / "missing").c_str(), "nv", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(TempFileName, RefusesAFolderTooLongForTheName) {
    char name[MAX_PATH];
    // The folder alone has 256 characters; a separator, "nv", one digit and ".tmp" bring it to
    // 264, more than the 260 of MAX_PATH in Win32.
    const std::string longFolder = "/" + std::string(255, 'd');
    EXPECT_EQ(GetTempFileNameA(longFolder.c_str(), "nv", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

}  // namespace

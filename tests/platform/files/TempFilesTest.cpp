// The temporary folder and unique temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include "support/FileText.h"
#include "support/TempFolder.h"
#include "support/EnvironmentSetting.h"
#include "Win32Api.h"

using testsupport::Exists;
using testsupport::FileMode;
using testsupport::FileSize;
using testsupport::EnvironmentSetting;
using testsupport::ReadFile;
using testsupport::TempFolder;

namespace {

// The folder's choice is in TempFolderTest.

TEST(TempFileName, CreatesDistinctEmptyOwnerOnlyFiles) {
    TempFolder folder;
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
    TempFolder folder;
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA((folder.path() + "/").c_str(), "norvastel", 0x2A, name), 0x2Au);
    EXPECT_EQ(std::string(name), folder.path() + "/nor2A.tmp");
    EXPECT_FALSE(Exists(name)) << "a given number only makes the name";
}

TEST(TempFileName, FailsInAMissingFolderAndCreatesNothing) {
    TempFolder folder;
    char name[MAX_PATH] = "";
    EXPECT_EQ(GetTempFileNameA((folder / "missing").c_str(), "nv", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// A folder under base whose full path is exactly length characters.
std::string FolderOfLength(const std::string& base, size_t length) {
    std::filesystem::create_directories(base);
    std::string folder = base;
    while (folder.size() < length) {
        size_t step = std::min<size_t>(101, length - folder.size());  // a separator and a name
        if (length - folder.size() - step == 1) --step;               // never leave a bare separator
        folder += "/" + std::string(step - 1, 'd');
        std::filesystem::create_directory(folder);
    }
    EXPECT_EQ(folder.size(), length);
    return folder;
}

TEST(TempFileName, ShortNamesAreUsedWhenOnlyTheyFit) {
    // "nv", one hex digit and ".tmp" after the separator: a name of 259
    // characters, the most that fits. Every one of the 15 such names is found
    // before the folder counts as full.
    TempFolder base;
    const std::string folder = FolderOfLength(base.path(), MAX_PATH - 1 - 8);
    std::set<std::string> names;
    for (int i = 0; i < 15; ++i) {
        char name[MAX_PATH];
        ASSERT_NE(GetTempFileNameA(folder.c_str(), "nv", 0, name), 0u) << "name " << i;
        EXPECT_EQ(std::strlen(name), MAX_PATH - 1u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 15u);
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(folder.c_str(), "nv", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    // Two digits' room: names of both lengths, never a longer one.
    const std::string wider = FolderOfLength(base.path() + "/w", MAX_PATH - 1 - 9);
    for (int i = 0; i < 40; ++i) {
        ASSERT_NE(GetTempFileNameA(wider.c_str(), "nv", 0, name), 0u) << "name " << i;
        EXPECT_LE(std::strlen(name), MAX_PATH - 1u);
    }

    // One character more than the shortest name allows.
    const std::string tooLong = FolderOfLength(base.path() + "/t", MAX_PATH - 1 - 7);
    EXPECT_EQ(GetTempFileNameA(tooLong.c_str(), "nv", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

TEST(TempFileName, RefusesAFolderTooLongForTheName) {
    char name[MAX_PATH];
    const std::string longFolder = "/" + std::string(255, 'd');
    EXPECT_EQ(GetTempFileNameA(longFolder.c_str(), "nv", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

}  // namespace

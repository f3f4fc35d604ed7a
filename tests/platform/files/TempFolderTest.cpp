// The temporary folder when TMPDIR is not set: a 0700 folder of the user's
// runtime folder, made when missing and used only when it is the user's own;
// anything else sends the job files to /tmp and is left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/EnvironmentSetting.h"
#include "support/FileText.h"
#include "support/TempFolder.h"
#include "Win32Api.h"

using testsupport::EnvironmentSetting;
using testsupport::FileMode;
using testsupport::ReadFile;
using TestFolder = testsupport::TempFolder;

namespace {

std::string TempPath() {
    char buffer[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, buffer);
    return std::string(buffer, length);
}

struct stat StatusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// A runtime folder of this user (0700) in a fresh test folder.
class RuntimeFolder {
public:
    RuntimeFolder() : path_(folder_ / "run") { EXPECT_EQ(mkdir(path_.c_str(), 0700), 0); }
    const std::string& Path() const { return path_; }
    std::string Temp() const { return path_ + "/temp"; }
    const TestFolder& Around() const { return folder_; }

private:
    TestFolder folder_;
    std::string path_;
};

TEST(PrivateTempFolder, MadeOwnerOnlyInTheRuntimeFolderAndUsedForTemporaryFiles) {
    RuntimeFolder runtime;
    EnvironmentSetting noTmpDir("TMPDIR", nullptr);
    EnvironmentSetting run("XDG_RUNTIME_DIR", runtime.Path().c_str());
    const mode_t previous = umask(0);  // a permissive umask changes nothing
    const std::string folder = TempPath();
    umask(previous);

    EXPECT_EQ(folder, runtime.Temp() + "/");
    const struct stat status = StatusOf(runtime.Temp());
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, getuid());

    // Found again as it is, and new names go into it.
    EXPECT_EQ(TempPath(), folder);
    char name[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(folder.c_str(), "nv", 0, name), 0u);
    EXPECT_EQ(std::string(name).rfind(folder + "nv", 0), 0u) << name;
    EXPECT_EQ(FileMode(name), 0600u);
}

TEST(PrivateTempFolder, TmpDirStillComesFirst) {
    RuntimeFolder runtime;
    EnvironmentSetting tmpDir("TMPDIR", "/var/tmp/jobs");
    EnvironmentSetting run("XDG_RUNTIME_DIR", runtime.Path().c_str());
    EXPECT_EQ(TempPath(), "/var/tmp/jobs/");
    EXPECT_NE(access(runtime.Temp().c_str(), F_OK), 0) << "made although TMPDIR names the folder";
}

// Whatever another user, or an earlier mistake, left in the folder's place is
// not used, and not changed.
TEST(PrivateTempFolder, AnythingButAPrivateFolderOfTheUserIsLeftAloneForTmp) {
    const uid_t stranger = 54321;
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const RuntimeFolder&)> prepare;
        std::function<void(const RuntimeFolder&)> check;  // that it was left as it was
    };
    const auto modeIs = [](const std::string& path, mode_t mode) {
        EXPECT_EQ(StatusOf(path).st_mode & 07777, mode) << path;
    };
    const Case cases[] = {
        {"a folder open to others", false,
         [](const RuntimeFolder& r) {
             ASSERT_EQ(mkdir(r.Temp().c_str(), 0700), 0);
             ASSERT_EQ(chmod(r.Temp().c_str(), 0755), 0);
         },
         [&](const RuntimeFolder& r) { modeIs(r.Temp(), 0755); }},
        {"a folder of the group", false,
         [](const RuntimeFolder& r) {
             ASSERT_EQ(mkdir(r.Temp().c_str(), 0700), 0);
             ASSERT_EQ(chmod(r.Temp().c_str(), 0770), 0);
         },
         [&](const RuntimeFolder& r) { modeIs(r.Temp(), 0770); }},
        {"a link to a private folder", false,
         [](const RuntimeFolder& r) {
             ASSERT_EQ(mkdir((r.Around() / "elsewhere").c_str(), 0700), 0);
             ASSERT_EQ(symlink((r.Around() / "elsewhere").c_str(), r.Temp().c_str()), 0);
         },
         [](const RuntimeFolder& r) {
             EXPECT_TRUE(S_ISLNK(StatusOf(r.Temp()).st_mode));
             EXPECT_EQ(rmdir((r.Around() / "elsewhere").c_str()), 0) << "something was put into the link's folder";
         }},
        {"a file in its place", false, [](const RuntimeFolder& r) { r.Around().Write("run/temp", "a file"); },
         [](const RuntimeFolder& r) { EXPECT_EQ(ReadFile(r.Temp()), "a file"); }},
        {"a runtime folder writable by others", false,
         [](const RuntimeFolder& r) { ASSERT_EQ(chmod(r.Path().c_str(), 0777), 0); },
         [](const RuntimeFolder& r) { EXPECT_NE(access(r.Temp().c_str(), F_OK), 0); }},
        {"another user's folder", true,
         [&](const RuntimeFolder& r) {
             ASSERT_EQ(mkdir(r.Temp().c_str(), 0700), 0);
             ASSERT_EQ(chown(r.Temp().c_str(), stranger, stranger), 0);
         },
         [&](const RuntimeFolder& r) { EXPECT_EQ(StatusOf(r.Temp()).st_uid, stranger); }},
        {"another user's runtime folder", true,
         [&](const RuntimeFolder& r) { ASSERT_EQ(chown(r.Path().c_str(), stranger, stranger), 0); },
         [](const RuntimeFolder& r) { EXPECT_NE(access(r.Temp().c_str(), F_OK), 0); }},
    };
    EnvironmentSetting noTmpDir("TMPDIR", nullptr);
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0) continue;
        SCOPED_TRACE(c.name);
        RuntimeFolder runtime;
        c.prepare(runtime);
        EnvironmentSetting run("XDG_RUNTIME_DIR", runtime.Path().c_str());
        EXPECT_EQ(TempPath(), "/tmp/");
        c.check(runtime);
        chmod(runtime.Path().c_str(), 0700);
    }
}

TEST(PrivateTempFolder, ARelativeOrMissingRuntimeFolderGivesTmp) {
    EnvironmentSetting noTmpDir("TMPDIR", nullptr);
    for (const char* runtime : {"run", "", "/nonexistent-runtime-folder"}) {
        SCOPED_TRACE(runtime);
        EnvironmentSetting run("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(TempPath(), "/tmp/");
    }
    EXPECT_NE(access("run", F_OK), 0) << "a relative runtime folder was made";
}

}  // namespace

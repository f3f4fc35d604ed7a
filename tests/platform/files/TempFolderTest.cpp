// The folder of temporary files: "temp" in the user's runtime folder when that
// lies in memory, else a per-user folder in shared memory, else TMPDIR, else
// /tmp. A private folder is made 0700 when missing and used only when it is
// the user's own; anything else in its place is passed over and left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "files/TempFolderChoice.h"
#include "support/EnvironmentSetting.h"
#include "support/FileText.h"
#include "support/TempFolder.h"
#include "Win32Api.h"

using testsupport::EnvironmentSetting;
using testsupport::FileMode;
using testsupport::ReadFile;
using TestFolder = testsupport::TempFolder;

namespace {

// A second copy of the folder's own default: SetUp checks this path, and Places builds its
// in-memory folders under it.
const char kMemory[] = "/dev/shm";
const uid_t kStranger = 54321;

// A path that statfs cannot read counts as not in memory, so the fixture skips its tests instead
// of failing them. The second comparison is made unsigned because f_type can be a signed type, in
// which a value with its top bit set would be negative.
bool InMemory(const std::string& path) {
    struct statfs status {};
    return statfs(path.c_str(), &status) == 0 &&
           (status.f_type == 0x01021994 || static_cast<unsigned long>(status.f_type) == 0x858458f6ul);
}

// Uses lstat, not stat, so a link in a folder's place is reported as the link itself. On failure
// the expectation is recorded and a zeroed status returned, so the caller goes on and its own
// checks fail too.
struct stat StatusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

void ExpectPrivateFolder(const std::string& path) {
    const struct stat status = StatusOf(path);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << path;
    // The mask keeps the set-id and sticky bits as well, so 0700 must match exactly and not merely
    // in its permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0700u) << path;
    EXPECT_EQ(status.st_uid, getuid()) << path;
}

// The places of one case: a runtime folder of the user (0700) in memory or on
// a disk, a stand-in for the shared memory folder, and a TMPDIR.
class Places {
public:
    // Makes the runtime folder and the shared one, but not TMPDIR: TmpDir() only names a path
    // under the disk folder, so a choice that ends there does not depend on its existence.
    explicit Places(bool runtimeInMemory)
        : disk_("nvtest-disk-"), memory_("nvtest-memory-", kMemory), runtime_(runtimeInMemory ? memory_ / "run" : disk_ / "run"),
          shared_(memory_ / "shm") {
        EXPECT_EQ(mkdir(runtime_.c_str(), 0700), 0);
        EXPECT_EQ(mkdir(shared_.c_str(), 01777), 0);
        // mkdir applies the umask, chmod does not. With a umask of 022 the folder would come out
        // as 01755 and not as the 01777 of a real shared folder.
        EXPECT_EQ(chmod(shared_.c_str(), 01777), 0);
    }
    std::string Runtime() const { return runtime_; }
    std::string RuntimeTemp() const { return runtime_ + "/temp"; }
    std::string Shared() const { return shared_; }
    // Asks the code under test for the name; the disk case below spells the name out once, so that
    // a change of it is noticed.
    std::string SharedTemp() const { return SharedMemoryTempFolder(shared_.c_str()); }
    std::string TmpDir() const { return disk_ / "tmp"; }
    const TestFolder& Disk() const { return disk_; }

    // Without an argument TMPDIR counts as unset, so a choice that passes over both private places
    // ends at /tmp.
    std::string Choose(const char* tmpDir = nullptr) const {
        return ChooseTempFolder({runtime_.c_str(), shared_.c_str(), tmpDir});
    }

private:
    // The two folders must stay declared before the two strings: members are initialised in order
    // of declaration, and the constructor builds the strings from the folders.
    TestFolder disk_;
    TestFolder memory_;
    std::string runtime_;
    std::string shared_;
};

// Every case needs one place in memory and one on a disk. Where the machine cannot offer both, the
// skip in SetUp keeps the test body from running.
class TempFolderChoice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InMemory(kMemory)) GTEST_SKIP() << kMemory << " is not a memory file system here";
        // Made with the same prefix and default place as the disk folder of Places, so it shows
        // beforehand which kind of file system that one will lie on.
        TestFolder probe("nvtest-disk-");
        if (InMemory(probe.path())) GTEST_SKIP() << "the temporary folder is in memory: no disk to compare with";
    }
};

TEST_F(TempFolderChoice, RuntimeFolderInMemoryGetsAPrivateTempMadeThere) {
    Places places(true);
    const mode_t previous = umask(0);  // a permissive umask changes nothing
    const std::string folder = places.Choose(places.TmpDir().c_str());
    // Put back before the checks, so that the open umask covers only the choice itself.
    umask(previous);
    EXPECT_EQ(folder, places.RuntimeTemp() + "/");
    ExpectPrivateFolder(places.RuntimeTemp());
    EXPECT_NE(access(places.SharedTemp().c_str(), F_OK), 0) << "the shared memory folder was touched";

    // Found again as it is, and new names go into it.
    EXPECT_EQ(places.Choose(), folder);
    char name[MAX_PATH];
    // With 0 as the number the function picks a free name and creates the file, which is why its
    // mode can be read below.
    ASSERT_NE(GetTempFileNameA(folder.c_str(), "nv", 0, name), 0u);
    // rfind with position 0 matches only at the start, so this is a test for a prefix.
    EXPECT_EQ(std::string(name).rfind(folder + "nv", 0), 0u) << name;
    EXPECT_EQ(FileMode(name), 0600u);
}

TEST_F(TempFolderChoice, RuntimeFolderOnADiskGivesTheUsersFolderInSharedMemory) {
    Places places(false);
    EXPECT_EQ(places.Choose(places.TmpDir().c_str()), places.SharedTemp() + "/");
    // For user 1000 the name ends in "/norvastel-1000"; the number keeps the folders of several
    // users apart.
    EXPECT_EQ(places.SharedTemp(), places.Shared() + "/norvastel-" + std::to_string(getuid()));
    ExpectPrivateFolder(places.SharedTemp());
    EXPECT_NE(access(places.RuntimeTemp().c_str(), F_OK), 0) << "a temp made on the disk";
    EXPECT_EQ(places.Choose(), places.SharedTemp() + "/") << "found again as it is";
}

// Whatever another user, or an earlier mistake, left in a private folder's
// place is not used, and not changed: the choice goes on to the next place.
TEST_F(TempFolderChoice, AnythingButAPrivateFolderOfTheUserIsPassedOverAndLeftAlone) {
    enum Which { kRuntime, kShared };
    // One spoilt place: prepare spoils it before any choice is made, and check runs after the last
    // one. An ASSERT that fails inside these functions leaves only the function, and the loop goes
    // on with the case.
    struct Case {
        const char* name;
        Which which;  // the place that is spoilt
        bool needsRoot;
        std::function<void(const Places&, const std::string& folder)> prepare;
        std::function<void(const Places&, const std::string& folder)> check;  // that it was left as it was
    };
    const auto modeIs = [](const std::string& path, mode_t mode) {
        EXPECT_EQ(StatusOf(path).st_mode & 07777, mode) << path;
    };
    const auto folderOfMode = [](mode_t mode) {
        return [mode](const Places&, const std::string& folder) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            // A separate chmod, since a umask of 022 would turn a 0770 given to mkdir into 0750
            // and test another case.
            ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        };
    };
    const auto link = [](const Places& p, const std::string& folder) {
        // The target is itself private and the user's own, so being a link is the only thing wrong
        // with the place.
        ASSERT_EQ(mkdir((p.Disk() / "elsewhere").c_str(), 0700), 0);
        ASSERT_EQ(symlink((p.Disk() / "elsewhere").c_str(), folder.c_str()), 0);
    };
    const auto linkKept = [](const Places& p, const std::string& folder) {
        EXPECT_TRUE(S_ISLNK(StatusOf(folder).st_mode));
        // rmdir succeeds only on an empty folder, which proves that nothing was written through
        // the link.
        EXPECT_EQ(rmdir((p.Disk() / "elsewhere").c_str()), 0) << "something was put into the link's folder";
    };
    const auto file = [](const Places&, const std::string& folder) { testsupport::WriteFile(folder, "a file"); };
    const auto fileKept = [](const Places&, const std::string& folder) { EXPECT_EQ(ReadFile(folder), "a file"); };
    const auto strangers = [](const Places&, const std::string& folder) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // Giving a folder away takes root, hence needsRoot on the cases that use this.
        ASSERT_EQ(chown(folder.c_str(), kStranger, kStranger), 0);
    };
    const auto strangersKept = [](const Places&, const std::string& folder) {
        EXPECT_EQ(StatusOf(folder).st_uid, kStranger);
    };
    const Case cases[] = {
        {"a temp open to others", kRuntime, false, folderOfMode(0755),
         [&](const Places&, const std::string& f) { modeIs(f, 0755); }},
        {"a temp of the group", kRuntime, false, folderOfMode(0770),
         [&](const Places&, const std::string& f) { modeIs(f, 0770); }},
        {"a temp that is a link to a private folder", kRuntime, false, link, linkKept},
        {"a file in temp's place", kRuntime, false, file, fileKept},
        {"a runtime folder writable by others", kRuntime, false,
         [](const Places& p, const std::string&) { ASSERT_EQ(chmod(p.Runtime().c_str(), 0777), 0); },
         [](const Places& p, const std::string& f) {
             // The runtime folder itself is the spoilt one here, so no temp may have been made
             // inside it.
             EXPECT_NE(access(f.c_str(), F_OK), 0);
             chmod(p.Runtime().c_str(), 0700);
         }},
        {"another user's temp", kRuntime, true, strangers, strangersKept},
        {"another user's runtime folder", kRuntime, true,
         [](const Places& p, const std::string&) { ASSERT_EQ(chown(p.Runtime().c_str(), kStranger, kStranger), 0); },
         [](const Places&, const std::string& f) { EXPECT_NE(access(f.c_str(), F_OK), 0); }},
        {"a shared memory folder open to others", kShared, false, folderOfMode(0755),
         [&](const Places&, const std::string& f) { modeIs(f, 0755); }},
        {"a shared memory folder that is a link", kShared, false, link, linkKept},
        {"a file in the shared memory folder's place", kShared, false, file, fileKept},
        {"another user's shared memory folder", kShared, true, strangers, strangersKept},
    };
    for (const Case& c : cases) {
        // Without root these cases are left out silently; the rest of the table still runs.
        if (c.needsRoot && geteuid() != 0) continue;
        SCOPED_TRACE(c.name);
        // The runtime folder's cases with the shared memory folder taken too, so that the choice ends at TMPDIR.
        Places places(true);
        const std::string folder = c.which == kRuntime ? places.RuntimeTemp() : places.SharedTemp();
        c.prepare(places, folder);
        if (c.which == kRuntime) {
            // The first choice falls back to shared memory and creates the folder there. It is
            // then removed and a file put in its place, so that the next choice finds both private
            // places unusable.
            EXPECT_EQ(places.Choose(), places.SharedTemp() + "/");
            ASSERT_EQ(rmdir(places.SharedTemp().c_str()), 0);
            testsupport::WriteFile(places.SharedTemp(), "taken");
        } else {
            ASSERT_EQ(chmod(places.Runtime().c_str(), 0777), 0);  // no runtime folder to be had
        }
        EXPECT_EQ(places.Choose(places.TmpDir().c_str()), places.TmpDir() + "/");
        // The same state without TMPDIR: both private places are refused again and only /tmp is
        // left.
        EXPECT_EQ(places.Choose(), "/tmp/");
        c.check(places, folder);
    }
}

TEST_F(TempFolderChoice, WithNeitherPlaceTmpDirThenTmp) {
    TestFolder disk("nvtest-disk-");
    // Never created, so it stands for a place that does not exist, both as runtime folder and as
    // shared memory.
    const std::string missing = disk / "missing";
    struct Case {
        const char* runtime;
        const char* shared;
        const char* tmpDir;
        std::string expected;
    };
    // Each row rules out both private places in its own way, so the result depends on TMPDIR
    // alone.
    const Case cases[] = {
        {nullptr, nullptr, "/var/tmp/jobs", "/var/tmp/jobs/"},
        {nullptr, missing.c_str(), "/var/tmp/jobs/", "/var/tmp/jobs/"},  // one trailing separator
        {"run", missing.c_str(), nullptr, "/tmp/"},                      // a relative runtime folder
        {"", disk.path().c_str(), "", "/tmp/"},                          // shared "memory" on a disk
        {missing.c_str(), missing.c_str(), nullptr, "/tmp/"},
    };
    for (const Case& c : cases) {
        // The null checks matter: a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(c.runtime ? c.runtime : "(none)") + " " + (c.tmpDir ? c.tmpDir : "(none)"));
        EXPECT_EQ(ChooseTempFolder({c.runtime, c.shared, c.tmpDir}), c.expected);
    }
    // Looked up in the current folder, where a relative "run" would have been created.
    EXPECT_NE(access("run", F_OK), 0) << "a relative runtime folder was made";
    EXPECT_NE(access(SharedMemoryTempFolder(disk.path().c_str()).c_str(), F_OK), 0) << "a folder made on a disk";
}

TEST_F(TempFolderChoice, ARelativeTmpDirIsMadeFull) {
    char current[4096];
    ASSERT_NE(getcwd(current, sizeof current), nullptr);
    // From /work, "jobs" becomes "/work/jobs/".
    EXPECT_EQ(ChooseTempFolder({nullptr, nullptr, "jobs"}), std::string(current) + "/jobs/");
}

// GetTempPathA itself: the runtime folder of the environment, in memory.
TEST_F(TempFolderChoice, TempPathFollowsTheRuntimeFolderOverTmpDir) {
    Places places(true);
    EnvironmentSetting tmpDir("TMPDIR", places.TmpDir().c_str());
    EnvironmentSetting run("XDG_RUNTIME_DIR", places.Runtime().c_str());
    char buffer[MAX_PATH];
    // On success the length excludes the NUL, so the string is built from exactly that many
    // characters.
    const DWORD length = GetTempPathA(MAX_PATH, buffer);
    EXPECT_EQ(std::string(buffer, length), places.RuntimeTemp() + "/");
    char small[4] = "abc";
    // When the buffer is too small the result counts the NUL: a path of 40 characters gives 41.
    // The buffer must stay as it was, which its old text shows.
    EXPECT_EQ(GetTempPathA(sizeof small, small), length + 1) << "the size needed, with the NUL";
    EXPECT_STREQ(small, "abc");
}

}  // namespace

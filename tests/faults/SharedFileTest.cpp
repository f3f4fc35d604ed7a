// Folders shared with other users and programs, through the whole system: a
// name swapped for a link in the middle of a save, another program writing or
// holding a lock, owners, ACLs and extended attributes, hard links, symbolic
// links in the walk, and a file system without unnamed temporary files with a
// host killed in the middle of a save.
//
// The middle of a save is reached with a preload library in the host that
// stops its first flush of a file in the tree until the test says go.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "FaultRun.h"
#include "support/Deadline.h"
#include "support/OtherProcess.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

const std::vector<std::string> kSecure = {"-u", kUser, "-o", kOwner};
const std::string kChanged = "the file was changed by another program while it was being secured";
const std::string kInUse = "the file is in use by another program";
// What marks a save's temporary file.
const char kTemporaryMark[] = "user.norvastel.save-temporary";
const std::string kOtherNames =
    "the file has other names (hard links); securing one would leave the others readable";

// Until path exists, or the process ends, or the time is up.
bool WaitForFile(const std::string& path, pid_t process, int seconds) {
    return WaitUntil([&] { return fs::exists(path); }, [&] { return !testsupport::IsRunning(process); },
                     std::chrono::seconds(seconds));
}

std::string Output(const std::vector<std::string>& command) {
    ProgramResult run = testsupport::RunThroughFiles(command);
    EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
    return run.out;
}

bool IsSecured(const std::string& path) {
    return testsupport::RunThroughFiles({"qpdf", "--password=" + kUser, "--show-encryption", path})
               .out.find("R = 6") != std::string::npos;
}

// A local user and group of their own, made for one test when it runs as root
// and removed after it.
class LocalAccount {
public:
    explicit LocalAccount(const std::string& tag)
        : user_("nvu" + std::to_string(::getpid()) + tag), group_("nvg" + std::to_string(::getpid()) + tag) {
        if (testsupport::RunThroughFiles({"groupadd", group_}).status != 0) return;
        madeGroup_ = true;
        if (testsupport::RunThroughFiles(
                {"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", "--gid", group_, user_})
                .status != 0)
            return;
        made_ = true;
        const struct passwd* entry = ::getpwnam(user_.c_str());
        if (entry != nullptr) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
        }
    }
    ~LocalAccount() {
        if (made_) testsupport::RunThroughFiles({"userdel", user_});
        if (madeGroup_) testsupport::RunThroughFiles({"groupdel", group_});
    }
    LocalAccount(const LocalAccount&) = delete;
    LocalAccount& operator=(const LocalAccount&) = delete;

    bool Made() const { return made_ && uid_ != 0; }
    const std::string& User() const { return user_; }
    const std::string& Group() const { return group_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

private:
    std::string user_, group_;
    bool made_ = false, madeGroup_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

class SharedFiles : public FaultRun {
protected:
    // A second user's test reaches the shared folder: the sandbox lies where others can pass.
    SharedFiles() : FaultRun(testsupport::BaseOthersCanReach()) {}

    void SetUp() override {
        FaultRun::SetUp();
        control_ = sandbox_.MakeFolder("control");
        paused_ = sandbox_.MakeFolder("paused");
    }

    // The driver with the preload library in the host it starts (the host
    // keeps the settings of the run that started it): a save in paused_
    // stops when the test arms it; noUnnamed makes unnamed temporary files
    // unsupported.
    std::vector<std::string> Command(const std::vector<std::string>& args, bool noUnnamed) const {
        std::vector<std::string> command = {
            "/usr/bin/env", "LD_PRELOAD=" + std::string(NV_TEST_BIN_DIR) + "/libnv_save_shim.so",
            // A sanitized host would refuse a library loaded before its runtime.
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
        command.push_back("NV_TEST_PAUSE_DIR=" + control_);
        command.push_back("NV_TEST_PAUSE_TREE=" + paused_ + "/");
        if (noUnnamed) command.push_back("NV_TEST_NO_TMPFILE=1");
        command.insert(command.end(), env_.begin(), env_.end());
        command.push_back(testsupport::BuildBin() + "/nvdriver");
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }
    std::vector<std::string> Args(const std::string& tree, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {tree};
        args.insert(args.end(), kSecure.begin(), kSecure.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Runs the driver over tree (in paused_), stops the first save, runs
    // during() and lets the save go on. Returns the driver's log.
    template <typename During>
    std::string RunPaused(const std::string& tree, During during, bool noUnnamed = false) {
        return RunStopped(Command(Args(tree), noUnnamed), during);
    }
    // Runs the driver with args and stops it once its walk has listed every
    // file, before the first job: during() acts between the listing and the
    // open of every file. Returns the driver's log.
    template <typename During>
    std::string RunPausedBeforeTheJobs(const std::vector<std::string>& args, During during) {
        std::vector<std::string> command = Command(args, false);
        command.insert(command.begin() + 1, "NV_TEST_PAUSE_JOB=1");
        return RunStopped(command, during);
    }
    template <typename During>
    std::string RunStopped(const std::vector<std::string>& command, During during) {
        fs::remove(control_ + "/paused");
        fs::remove(control_ + "/go");
        testsupport::WriteFile(control_ + "/armed", "");
        const std::string log = sandbox_.Root() + "/paused-run.log";
        const pid_t driver = sandbox_.Start(command, log);
        EXPECT_TRUE(WaitForFile(control_ + "/paused", driver, 120))
            << "the pause never came: " << testsupport::ReadFile(log);
        during();
        testsupport::WriteFile(control_ + "/go", "");
        lastStatus_ = testsupport::WaitFor(driver, 120);
        return testsupport::ReadFile(log);
    }
    // The host's pid and the file it flushed, as the paused save wrote them.
    std::pair<pid_t, std::string> PausedSave() const {
        const std::vector<std::string> lines = testsupport::Lines(testsupport::ReadFile(control_ + "/paused"));
        if (lines.size() < 2) return {-1, ""};
        return {static_cast<pid_t>(std::stol(lines[0])), lines[1]};
    }

    std::string control_;
    std::vector<std::string> env_;  // more settings for the driver and its host
    std::string paused_;   // where the trees of paused runs are made
    int lastStatus_ = -1;  // of the last paused run
};

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The name swapped in the middle of the save, for a link to another file or
// for another file itself: the save is refused and the name keeps what the
// other program put there.
TEST_F(SharedFiles, NameSwappedDuringTheSaveIsRefusedAndLeftAsTheOtherProgramMadeIt) {
    const std::string elsewhere = sandbox_.MakeFolder("elsewhere");
    Place("text.pdf", elsewhere, "important.pdf");
    const std::string victim = testsupport::ReadFile(elsewhere + "/important.pdf");
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "another file");
        const std::string tree = sandbox_.MakeFolder(link ? "paused/tree-link" : "paused/tree-file");
        Place("images.pdf", tree, "evil.pdf");
        const std::string log = RunPaused(tree, [&] {
            if (link) {
                fs::remove(tree + "/evil.pdf");
                fs::create_symlink(elsewhere + "/important.pdf", tree + "/evil.pdf");
            } else {
                testsupport::WriteFile(tree + "/.swap", victim);
                fs::rename(tree + "/.swap", tree + "/evil.pdf");
            }
        });
        EXPECT_EQ(lastStatus_, 0) << log;
        EXPECT_EQ(FileLines(log),
                  (std::vector<std::string>{tree + "/evil.pdf",
                                            "Error: cannot save " + tree + "/evil.pdf: " + kChanged}));
        EXPECT_EQ(testsupport::ReadFile(elsewhere + "/important.pdf"), victim);
        EXPECT_EQ(fs::is_symlink(tree + "/evil.pdf"), link);
        EXPECT_EQ(testsupport::ReadFile(tree + "/evil.pdf"), victim);
        EXPECT_EQ(Names(tree), std::vector<std::string>{"evil.pdf"});
    }
    EXPECT_EQ(Names(elsewhere), std::vector<std::string>{"important.pdf"});
}

// What the walk listed is all a job reaches: a file or a subfolder swapped
// for a link to outside the tree after the listing and before the jobs open
// them is refused, one job at a time and several at once, and nothing outside
// is read or written.
TEST_F(SharedFiles, AFileOrFolderSwappedForALinkAfterTheListingIsRefused) {
    const std::string outside = sandbox_.MakeFolder("outside");
    Place("text.pdf", outside, "secret.pdf");
    Place("text.pdf", outside, "inner.pdf");
    const auto outsideBefore = Snapshot(outside);
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string tree = sandbox_.MakeFolder(std::string("swapped-j") + jobs);
        const std::string real = fs::canonical(tree).string();
        for (const char* name : {"a.pdf", "evil.pdf", "sub/inner.pdf", "z.pdf"})
            Place("images.pdf", tree, name);
        const std::string log = RunPausedBeforeTheJobs(Args(tree, {"-s", "-j", jobs}), [&] {
            fs::remove(tree + "/evil.pdf");
            fs::create_symlink(outside + "/secret.pdf", tree + "/evil.pdf");
            fs::remove_all(tree + "/sub");
            fs::create_directory_symlink(outside, tree + "/sub");
        });
        EXPECT_EQ(lastStatus_, 0) << log;
        const std::vector<std::string> expected{
            tree + "/a.pdf", tree + "/evil.pdf",
            "Error: cannot open " + real + "/evil.pdf: the file was replaced by a symbolic link",
            tree + "/z.pdf", tree + "/sub/inner.pdf",
            "Error: cannot open " + real + "/sub/inner.pdf: the folder " + real + "/sub was replaced by a symbolic link"};
        const std::vector<std::string> lines = FileLines(log);
        ASSERT_EQ(lines.size(), expected.size()) << log;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(testsupport::SameOrCutAtTheFront(lines[i], expected[i], "Error: cannot open "))
                << lines[i] << "\nexpected " << expected[i];
        EXPECT_TRUE(IsSecured(tree + "/a.pdf"));
        EXPECT_TRUE(IsSecured(tree + "/z.pdf"));
        EXPECT_TRUE(fs::is_symlink(tree + "/evil.pdf"));
        EXPECT_TRUE(fs::is_symlink(tree + "/sub"));
        EXPECT_TRUE(Snapshot(outside) == outsideBefore) << "a file outside the tree changed";
    }
    EXPECT_EQ(Names(outside), (std::vector<std::string>{"inner.pdf", "secret.pdf"}));
}

// The same swaps by another user in a folder of theirs, against a run as root:
// root's own file, in a folder that user cannot even enter, stays as it was.
TEST_F(SharedFiles, AnotherUsersLinkSwapCannotMakeARootRunSecureRootsFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a second user and run as root";
    LocalAccount mallory("m");
    ASSERT_TRUE(mallory.Made()) << "cannot make a local user";
    const std::string vault = sandbox_.MakeFolder("vault");
    Place("text.pdf", vault, "secret.pdf");
    Place("text.pdf", vault, "inner.pdf");
    ASSERT_EQ(::chmod(vault.c_str(), 0700), 0);
    ASSERT_EQ(::chmod((vault + "/secret.pdf").c_str(), 0600), 0);
    const auto vaultBefore = Snapshot(vault);

    const std::string tree = sandbox_.MakeFolder("shared");
    const std::string real = fs::canonical(tree).string();
    Place("images.pdf", tree, "a.pdf");
    Place("images.pdf", tree, "sub/inner.pdf");
    for (const std::string& path : {tree, tree + "/sub", tree + "/a.pdf", tree + "/sub/inner.pdf"})
        ASSERT_EQ(::chown(path.c_str(), mallory.Uid(), mallory.Gid()), 0);
    // The other user reaches the shared folder, and only it.
    for (fs::path at = tree; at != sandbox_.Root(); at = at.parent_path())
        fs::permissions(at.parent_path(), fs::perms::others_exec, fs::perm_options::add);

    const std::string file = tree + "/a.pdf", secret = vault + "/secret.pdf";
    const std::string sub = tree + "/sub", oldSub = tree + "/old-sub";
    const std::string log = RunPausedBeforeTheJobs(Args(tree, {"-s"}), [&] {
        const pid_t child = testsupport::StartInChild([&] {
            if (!testsupport::BecomeUser(mallory.Uid(), mallory.Gid())) return 2;
            const bool swapped =
                ::unlink(file.c_str()) == 0 && ::symlink(secret.c_str(), file.c_str()) == 0 &&
                ::rename(sub.c_str(), oldSub.c_str()) == 0 && ::symlink(vault.c_str(), sub.c_str()) == 0;
            return swapped ? 0 : 1;
        });
        EXPECT_EQ(testsupport::WaitFor(child, 20), 0) << "the other user could not swap the names";
    });
    EXPECT_EQ(lastStatus_, 0) << log;
    EXPECT_EQ(FileLines(log),
              (std::vector<std::string>{
                  tree + "/a.pdf",
                  "Error: cannot open " + real + "/a.pdf: the file was replaced by a symbolic link",
                  tree + "/sub/inner.pdf",
                  "Error: cannot open " + real + "/sub/inner.pdf: the folder " + real +
                      "/sub was replaced by a symbolic link"}));
    EXPECT_TRUE(Snapshot(vault) == vaultBefore) << "root's file changed";
    struct stat status {};
    ASSERT_EQ(::stat(secret.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, 0u);
}

// Whether a lease on the file is being broken: another program's open waits for it.
bool LeaseBreaking(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    char device[64];
    std::snprintf(device, sizeof device, " %02x:%02x:%lu ", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long>(status.st_ino));
    for (const std::string& line : testsupport::Lines(testsupport::ReadFile("/proc/locks")))
        if (line.find(" LEASE ") != std::string::npos && line.find("BREAKING") != std::string::npos &&
            line.find(device) != std::string::npos)
            return true;
    return false;
}

// A program that opens the file while it is being secured, waits for the
// host's lock of any kind (or takes none), appends and flushes: where the host
// holds a write lease, the open gives up the save and goes on, and its update
// lands in the file as it was.
TEST_F(SharedFiles, AProgramThatOpensTheFileDuringTheSaveKeepsItsWrite) {
    enum class Lock { None, Flock, Record, OpenFileDescription };
    const std::pair<const char*, Lock> cases[] = {{"none", Lock::None},
                                                  {"flock", Lock::Flock},
                                                  {"record", Lock::Record},
                                                  {"ofd", Lock::OpenFileDescription}};
    const std::string update = "\n% an incremental update by another program\n";
    for (const auto& [label, lock] : cases) {
        SCOPED_TRACE(label);
        const std::string tree = sandbox_.MakeFolder(std::string("paused/writer-") + label);
        Place("images.pdf", tree, "report.pdf");
        const std::string path = tree + "/report.pdf";
        const std::string real = fs::canonical(path).string();
        pid_t writer = -1;
        const std::string log = RunPaused(tree, [&, lock = lock] {
            writer = testsupport::StartInChild([&] {
                const int fd = ::open(path.c_str(), O_RDWR);
                if (fd < 0) return 2;
                struct flock whole {};
                whole.l_type = F_WRLCK;
                whole.l_whence = SEEK_SET;
                int locked = 0;
                if (lock == Lock::Flock) locked = ::flock(fd, LOCK_EX);
                if (lock == Lock::Record) locked = ::fcntl(fd, F_SETLKW, &whole);
                if (lock == Lock::OpenFileDescription) locked = ::fcntl(fd, F_OFD_SETLKW, &whole);
                if (locked != 0 || ::lseek(fd, 0, SEEK_END) < 0) return 3;
                if (::write(fd, update.data(), update.size()) != static_cast<ssize_t>(update.size())) return 4;
                return ::fsync(fd) == 0 ? 0 : 5;
            });
            // On until the writer's open waits for the host.
            EXPECT_TRUE(testsupport::WaitUntil([&] { return LeaseBreaking(path); },
                                               [&] { return !testsupport::IsRunning(writer); }))
                << "the writer's open never waited for a lease";
        });
        EXPECT_EQ(testsupport::WaitFor(writer, 60), 0) << "the writer failed or never ended";
        EXPECT_EQ(lastStatus_, 0) << log;
        EXPECT_EQ(FileLines(log),
                  (std::vector<std::string>{path, "Error: cannot save " + real + ": " + kInUse}));
        EXPECT_TRUE(testsupport::ReadFile(path) == testsupport::ReadFile(fixtures_ + "/images.pdf") + update)
            << "the file is not the original with the writer's update";
        EXPECT_EQ(Names(tree), std::vector<std::string>{"report.pdf"});
    }
}

// Without a lease (a file system that grants none), a write during the save
// is seen as a change, refused and kept.
TEST_F(SharedFiles, WithoutALeaseAWriteByAnotherProgramDuringTheSaveIsKeptAndLogged) {
    env_ = {"NV_TEST_NO_LEASE=1"};
    const std::string tree = sandbox_.MakeFolder("paused/tree");
    Place("images.pdf", tree, "report.pdf");
    const std::string update = "\n% an incremental update by another program\n";
    const std::string log = RunPaused(tree, [&] {
        const int fd = ::open((tree + "/report.pdf").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, update.data(), update.size()), static_cast<ssize_t>(update.size()));
        ::fsync(fd);
        ::close(fd);
    });
    EXPECT_EQ(lastStatus_, 0) << log;
    EXPECT_EQ(FileLines(log),
              (std::vector<std::string>{tree + "/report.pdf",
                                        "Error: cannot save " + tree + "/report.pdf: " + kChanged}));
    EXPECT_EQ(testsupport::ReadFile(tree + "/report.pdf"), testsupport::ReadFile(fixtures_ + "/images.pdf") + update);
    EXPECT_EQ(Names(tree), std::vector<std::string>{"report.pdf"});
}

// Another program holding a lock of any kind while it writes, or holding the
// file open without one: the file is refused and keeps that program's update.
TEST_F(SharedFiles, AFileLockedByAnotherProgramIsRefusedAndKeepsItsUpdate) {
    enum class Kind { Record, OpenFileDescription, Flock, OpenOnly };
    const std::pair<const char*, Kind> cases[] = {{"record", Kind::Record},
                                                  {"ofd", Kind::OpenFileDescription},
                                                  {"flock", Kind::Flock},
                                                  {"open", Kind::OpenOnly}};
    const std::string tree = sandbox_.MakeFolder("tree");
    const std::string update = "\n% appended under a lock\n";
    for (const auto& [label, kind] : cases) {
        SCOPED_TRACE(label);
        const std::string path = tree + "/" + label + ".pdf";
        Place("text.pdf", tree, std::string(label) + ".pdf");
        const int fd = ::open(path.c_str(), O_RDWR | O_APPEND);
        ASSERT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        int locked = kind == Kind::OpenOnly ? 0 : -1;
        if (kind == Kind::Record) locked = ::fcntl(fd, F_SETLK, &lock);
        if (kind == Kind::OpenFileDescription) locked = ::fcntl(fd, F_OFD_SETLK, &lock);
        if (kind == Kind::Flock) locked = ::flock(fd, LOCK_EX);
        ASSERT_EQ(locked, 0);
        ASSERT_EQ(::write(fd, update.data(), update.size()), static_cast<ssize_t>(update.size()));

        ProgramResult run = testsupport::RunThroughFiles(Command(Args(tree, {"-m", std::string(label) + ".pdf"}), false));
        ::close(fd);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(FileLines(run.err),
                  (std::vector<std::string>{path, "Error: cannot open " + path + ": " + kInUse}));
        EXPECT_EQ(testsupport::ReadFile(path), testsupport::ReadFile(fixtures_ + "/text.pdf") + update);
    }
    EXPECT_EQ(Names(tree), (std::vector<std::string>{"flock.pdf", "ofd.pdf", "open.pdf", "record.pdf"}));
}

// While the host secures a file it holds locks of every kind on it, so a
// program that locks before it writes waits for the save, also where no lease
// can be had.
TEST_F(SharedFiles, WithoutALeaseTheHostHoldsItsLocksOnTheFileDuringTheSave) {
    env_ = {"NV_TEST_NO_LEASE=1"};
    const std::string tree = sandbox_.MakeFolder("paused/tree");
    Place("images.pdf", tree, "report.pdf");
    const std::string path = tree + "/report.pdf";
    const std::string log = RunPaused(tree, [&] {
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(fd, F_GETLK, &probe), 0);
        EXPECT_NE(probe.l_type, F_UNLCK) << "no record lock";
        probe.l_type = F_WRLCK;
        EXPECT_NE(::fcntl(fd, F_OFD_SETLK, &probe), 0) << "an open file description lock was granted";
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a flock was granted";
        ::close(fd);
    });
    EXPECT_EQ(lastStatus_, 0) << log;
    EXPECT_EQ(FileLines(log), std::vector<std::string>{path});
    EXPECT_TRUE(IsSecured(path));
}

TEST_F(SharedFiles, OwnerGroupModeAclsAndAttributesAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a second user and give files away";
    LocalAccount alice("a");
    ASSERT_TRUE(alice.Made()) << "cannot make a local user";
    const std::string tree = sandbox_.MakeFolder("tree");
    const std::string inherits = tree + "/inherits";
    fs::create_directory(inherits);

    // alice's file with an ACL entry and attributes; and a plain file in a
    // folder whose default ACL it never took.
    Place("images.pdf", tree, "alice.pdf");
    const std::string owned = tree + "/alice.pdf";
    ASSERT_EQ(::chown(owned.c_str(), alice.Uid(), alice.Gid()), 0);
    ASSERT_EQ(::chmod(owned.c_str(), 0660), 0);
    Output({"setfacl", "-m", "u:54321:r--,g:54322:rw-", owned});
    Output({"setfattr", "-n", "user.project", "-v", "kept", owned});
    Place("text.pdf", inherits, "plain.pdf");
    const std::string plain = inherits + "/plain.pdf";
    ASSERT_EQ(::chmod(plain.c_str(), 0604), 0);
    Output({"setfacl", "-d", "-m", "u:54321:rwx", inherits});

    for (const std::string& path : {owned, plain}) {
        SCOPED_TRACE(path);
        const std::string acl = Output({"getfacl", "--absolute-names", path});
        const std::string attributes = Output({"getfattr", "--absolute-names", "-d", "-m", "-", path});
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);

        ProgramResult run = testsupport::RunThroughFiles(Command(
            Args(fs::path(path).parent_path().string(), {"-m", fs::path(path).filename().string()}), false));
        EXPECT_EQ(FileLines(run.err), std::vector<std::string>{path}) << run.err;
        EXPECT_TRUE(IsSecured(path));
        EXPECT_EQ(Output({"getfacl", "--absolute-names", path}), acl);
        EXPECT_EQ(Output({"getfattr", "--absolute-names", "-d", "-m", "-", path}), attributes);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_NE(Output({"getfacl", "--absolute-names", owned}).find("user:54321:r--"), std::string::npos);
    EXPECT_NE(Output({"getfattr", "--absolute-names", "-d", owned}).find("user.project=\"kept\""),
              std::string::npos);
}

TEST_F(SharedFiles, AFileWithOtherNamesIsRefusedAndEveryNameKeepsItsBytes) {
    const std::string tree = sandbox_.MakeFolder("tree");
    const std::string elsewhere = sandbox_.MakeFolder("elsewhere");
    Place("text.pdf", tree, "a.pdf");
    ASSERT_EQ(::link((tree + "/a.pdf").c_str(), (elsewhere + "/second-name.pdf").c_str()), 0);
    const std::string original = testsupport::ReadFile(tree + "/a.pdf");

    ProgramResult run = testsupport::RunThroughFiles(Command(Args(tree), false));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FileLines(run.err), (std::vector<std::string>{tree + "/a.pdf", "Error: cannot save " + tree +
                                                                                 "/a.pdf: " + kOtherNames}));
    EXPECT_EQ(testsupport::ReadFile(tree + "/a.pdf"), original);
    EXPECT_EQ(testsupport::ReadFile(elsewhere + "/second-name.pdf"), original);
    EXPECT_EQ(fs::hard_link_count(tree + "/a.pdf"), 2u);
    EXPECT_EQ(Names(tree), std::vector<std::string>{"a.pdf"});
}

// A linked file is secured through its link only when the file lies inside the
// tree; a linked folder is never walked.
TEST_F(SharedFiles, LinksInTheWalk) {
    const std::string tree = sandbox_.MakeFolder("tree");
    const std::string outside = sandbox_.MakeFolder("outside");
    Place("text.pdf", tree, "sub/target.pdf");
    Place("text.pdf", outside, "o.pdf");
    Place("text.pdf", outside, "in-linked-folder.pdf");
    fs::create_symlink("sub/target.pdf", tree + "/in.pdf");
    fs::create_symlink("../outside/o.pdf", tree + "/out.pdf");
    fs::create_symlink("nowhere.pdf", tree + "/dangling.pdf");
    fs::create_symlink("../outside", tree + "/linked-folder");
    const auto outsideBefore = Snapshot(outside);

    // Without -s: sub is not walked, but in.pdf's file lies in the tree. The
    // walk, which comes before the first job, tells of the outside link.
    ProgramResult run = testsupport::RunThroughFiles(Command(Args(tree), false));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FileLines(run.err),
              (std::vector<std::string>{
                  "Error: link to a file outside the folder: " + tree + "/out.pdf",
                  tree + "/dangling.pdf",
                  "Error: cannot open " + tree + "/dangling.pdf: the symbolic link points to no file",
                  tree + "/in.pdf",
              }));
    EXPECT_TRUE(fs::is_symlink(tree + "/in.pdf"));
    EXPECT_TRUE(IsSecured(tree + "/sub/target.pdf"));
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    EXPECT_EQ(Names(tree),
              (std::vector<std::string>{"dangling.pdf", "in.pdf", "linked-folder", "out.pdf", "sub"}));

    // With -s the linked folder is still not walked.
    fs::remove(tree + "/in.pdf");
    fs::remove(tree + "/dangling.pdf");
    run = testsupport::RunThroughFiles(Command(Args(tree, {"-s", "-m", "o*.pdf"}), false));
    EXPECT_EQ(FileLines(run.err),
              std::vector<std::string>{"Error: link to a file outside the folder: " + tree + "/out.pdf"});
    EXPECT_EQ(Snapshot(outside), outsideBefore);
}

TEST_F(SharedFiles, LinkedFolderLoopsEndWithEachFileOnce) {
    const std::string tree = sandbox_.MakeFolder("tree");
    Place("text.pdf", tree, "a.pdf");
    Place("text.pdf", tree, "sub/b.pdf");
    fs::create_directory_symlink(".", tree + "/self");
    fs::create_directory_symlink(".", tree + "/self-again");
    fs::create_directory_symlink("..", tree + "/sub/up");
    fs::create_directory_symlink(tree, tree + "/sub/root");

    ProgramResult run = testsupport::RunThroughFiles(Command(Args(tree, {"-s"}), false), 60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FileLines(run.err), (std::vector<std::string>{tree + "/a.pdf", tree + "/sub/b.pdf"}));
    EXPECT_TRUE(IsSecured(tree + "/a.pdf"));
    EXPECT_TRUE(IsSecured(tree + "/sub/b.pdf"));
}

// On a file system without unnamed files the save writes a named temporary
// file, marked as a save's; a host killed then leaves it. The next run never
// takes it as a document and removes it before it saves into that folder, but
// leaves the user's own file of that form without the mark, another user's
// file, and one that a live process holds.
TEST_F(SharedFiles, WithoutUnnamedFilesAKilledSaveLeavesNothingAfterTheNextRun) {
    const std::string tree = sandbox_.MakeFolder("paused/tree");
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) Place("images.pdf", tree, name);
    const auto before = Snapshot(tree);

    std::string leftover;
    const std::string log = RunPaused(
        tree,
        [&] {
            const auto [host, flushed] = PausedSave();
            ASSERT_GT(host, 0);
            leftover = fs::path(flushed).filename().string();
            EXPECT_EQ(fs::path(flushed).parent_path().string(), tree);
            EXPECT_EQ(leftover.rfind(".nvsave-", 0), 0u) << flushed;
            EXPECT_TRUE(fs::exists(flushed)) << flushed;
            EXPECT_GE(::getxattr(flushed.c_str(), kTemporaryMark, nullptr, 0), 0)
                << "the temporary has no mark";
            ::kill(host, SIGKILL);
            testsupport::WaitFor(host, 20);
        },
        true);
    ASSERT_FALSE(leftover.empty()) << log;
    // The broken run goes on with a host started again, which may already
    // have removed the leftover before it saved into the folder. The next run
    // must remove it in any case, with a host that starts afresh.
    for (pid_t host : sandbox_.LoggedHosts())
        if (::kill(host, 0) == 0) sandbox_.StopHost(host);
    if (!fs::exists(tree + "/" + leftover)) {
        testsupport::WriteFile(tree + "/" + leftover, "left by a killed save");
        ASSERT_EQ(::setxattr((tree + "/" + leftover).c_str(), kTemporaryMark, "1", 1, 0), 0);
    }
    EXPECT_EQ(testsupport::ReadFile(tree + "/a.pdf"), before.at("a.pdf"))
        << "changed although its save was killed";
    // Whatever the rest of the broken run did, the next one starts from the originals.
    for (const auto& [name, bytes] : before) testsupport::WriteFile(tree + "/" + name, bytes);

    // Files of the same form that are not this user's leftovers.
    const std::string own = tree + "/.nvsave-0badf00d.tmp";
    testsupport::WriteFile(own, "the user's own file");
    const std::string others = tree + "/.nvsave-0badc0de.tmp";
    const std::string held = tree + "/.nvsave-00c0ffee.tmp";
    testsupport::WriteFile(others, "another user's");
    ASSERT_EQ(::chown(others.c_str(), 54321, 54321), 0);
    testsupport::WriteFile(held, "held by a live process");
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ProgramResult run = testsupport::RunThroughFiles(Command(Args(tree), true));
    ::close(holder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FileLines(run.err),
              (std::vector<std::string>{tree + "/a.pdf", tree + "/b.pdf", tree + "/c.pdf"}));
    EXPECT_EQ(Names(tree), (std::vector<std::string>{".nvsave-00c0ffee.tmp", ".nvsave-0badc0de.tmp",
                                                     ".nvsave-0badf00d.tmp", "a.pdf", "b.pdf", "c.pdf"}));
    EXPECT_EQ(testsupport::ReadFile(own), "the user's own file");
    fs::remove(own);
    fs::remove(others);
    fs::remove(held);
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), 3);
}

}  // namespace
}  // namespace testsupport

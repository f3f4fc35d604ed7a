// Runs with several jobs in flight (-j) against several real hosts started
// by hand, each a server of the plug-in's service. The log is the one a run
// of one job at a time writes, whatever order the jobs end in; what ends a
// serial run ends this one; a host that dies or hangs loses no file and
// leaves no job file behind.
//
// Saves can be held: each host loads the save shim with a control folder of
// its own, and while control/armed exists its next save under paused_ stops
// (control/paused appears) until control/go exists. That shows, without
// timing anything, how many jobs are in flight and on which hosts.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "FaultRun.h"
#include "FixtureFactory.h"
#include "support/Deadline.h"
#include "Win32Api.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

using Strings = std::vector<std::string>;

const Strings kSecure = {"-u", kUser, "-o", kOwner};

// The shared wait, given up once the driver (if any) has ended.
bool WaitUntil(const std::function<bool()>& done, pid_t driver, int seconds = 120) {
    return testsupport::WaitUntil(done, [driver] { return driver > 0 && !IsRunning(driver); },
                                  std::chrono::seconds(seconds));
}

HDDEDATA CALLBACK NoAnswers(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// How many servers of the plug-in's service take a conversation now.
size_t ServersOfService() {
    DWORD instance = 0;
    if (DdeInitializeA(&instance, NoAnswers, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return 0;
    HSZ service = DdeCreateStringHandleA(instance, "Norvastel", CP_WINANSI);
    HCONVLIST list = DdeConnectList(instance, service, nullptr, nullptr, nullptr);
    size_t count = 0;
    for (HCONV member = DdeQueryNextServer(list, nullptr); member != nullptr;
         member = DdeQueryNextServer(list, member))
        ++count;
    if (list != nullptr) DdeDisconnectList(list);
    DdeFreeStringHandle(instance, service);
    DdeUninitialize(instance);
    return count;
}

// The log with the times of its start and finish lines taken out.
std::string WithoutTimes(const std::string& log) {
    std::string text;
    for (const std::string& line : Lines(log)) {
        if (line.rfind("Start at: ", 0) == 0)
            text += "Start at: \n";
        else if (line.rfind("Finish at: ", 0) == 0)
            text += "Finish at: \n";
        else
            text += line + "\n";
    }
    return text;
}

std::vector<std::string> PathLines(const std::string& log, const std::string& tree) {
    std::vector<std::string> paths;
    for (const std::string& line : Lines(log))
        if (line.rfind(tree + "/", 0) == 0) paths.push_back(line);
    return paths;
}

class FaultsParallel : public FaultRun {
protected:
    void SetUp() override {
        FaultRun::SetUp();
        paused_ = sandbox_.MakeFolder("paused");
    }

    // Starts count hosts by hand, each with its own control folder and no
    // workers; env: more of the save shim's settings.
    void StartHosts(int count, const Strings& env = {}) {
        for (int i = 0; i < count; ++i) {
            const std::string control = sandbox_.MakeFolder("control" + std::to_string(madeControls_++));
            Strings wrapper = {"/usr/bin/env",
                               "LD_PRELOAD=" + std::string(NV_TEST_BIN_DIR) + "/libnv_save_shim.so",
                               // A sanitized host would refuse a library loaded before its runtime.
                               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                               "NV_TEST_PAUSE_DIR=" + control, "NV_TEST_PAUSE_TREE=" + paused_ + "/"};
            wrapper.insert(wrapper.end(), env.begin(), env.end());
            hosts_.push_back(
                sandbox_.StartHostUnder(wrapper,
                                        // One server each: a host is one server of the service here.
                                        {"--workers", "1"}));
            controls_.push_back(control);
        }
        // Each host is up once its service answers, which the first host's
        // does already for the others.
        size_t running = 0;
        for (pid_t host : hosts_) running += IsRunning(host) ? 1 : 0;
        ASSERT_TRUE(WaitUntil([&] { return ServersOfService() == running; }, -1, 30))
            << ServersOfService() << " of " << running << " hosts serve";
    }
    // Stops the hosts and forgets them and their control folders.
    void StopHosts() {
        for (pid_t host : hosts_)
            if (IsRunning(host)) sandbox_.StopHost(host);
        hosts_.clear();
        controls_.clear();
    }
    void Arm(size_t host) {
        fs::remove(controls_[host] + "/paused");
        fs::remove(controls_[host] + "/go");
        WriteFile(controls_[host] + "/armed", "");
    }
    bool Paused(size_t host) const { return Exists(controls_[host] + "/paused"); }
    int PausedCount() const {
        int count = 0;
        for (size_t i = 0; i < controls_.size(); ++i) count += Paused(i) ? 1 : 0;
        return count;
    }
    // The pid of the host whose save stopped, as it wrote it.
    pid_t PausedHost(size_t host) const {
        const Strings lines = Lines(ReadFile(controls_[host] + "/paused"));
        return lines.empty() ? -1 : static_cast<pid_t>(std::stol(lines[0]));
    }
    void Go(size_t host) {
        fs::remove(controls_[host] + "/armed");
        fs::remove(controls_[host] + "/paused");
        WriteFile(controls_[host] + "/go", "");
    }
    // SIGKILL to the host whose save is held; never to anything else.
    void KillPausedHost(size_t host) {
        const pid_t pid = PausedHost(host);
        ASSERT_TRUE(pid > 1 && std::find(hosts_.begin(), hosts_.end(), pid) != hosts_.end()) << pid;
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        WaitFor(pid, 10);
        fs::remove(controls_[host] + "/paused");
    }
    void GoAll() {
        for (size_t i = 0; i < controls_.size(); ++i) Go(i);
    }

    // A tree of count copies of images.pdf in paused_, named f01.pdf ...
    std::string Batch(const std::string& name, int count) {
        const std::string tree = paused_ + "/" + name;
        fs::create_directories(tree);
        for (int i = 1; i <= count; ++i)
            Place("images.pdf", tree, (i < 10 ? "f0" : "f") + std::to_string(i) + ".pdf");
        return tree;
    }
    Strings Args(const std::string& tree, const Strings& more) const {
        Strings args = {tree};
        args.insert(args.end(), kSecure.begin(), kSecure.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string paused_;
    Strings controls_;
    std::vector<pid_t> hosts_;
    int madeControls_ = 0;
};

// The same tree, made afresh for each run: good files, a damaged one, a
// read-only one, one in a subfolder, links to one file, and more files than
// jobs.
struct LogCase {
    const char* name;
    Strings options;
    bool securesEveryFile;  // the damaged and the read-only file get their errors
};

class FaultsParallelLogs : public FaultsParallel, public ::testing::WithParamInterface<LogCase> {
protected:
    void MakeTree(const std::string& tree) {
        fs::remove_all(tree);
        fs::create_directories(tree + "/sub");
        Place("text.pdf", tree, "a.pdf");
        Place("images.pdf", tree, "b.pdf");
        WriteFile(tree + "/c-damaged.pdf", "%PDF-1.4\nnot a document at all\n%%EOF\n");
        Place("text.pdf", tree, "d-read-only.pdf");
        ASSERT_EQ(::chmod((tree + "/d-read-only.pdf").c_str(), 0444), 0);
        Place("images.pdf", tree, "e.pdf");
        fs::create_symlink("e.pdf", tree + "/f-link-to-e.pdf");
        Place("text.pdf", tree, "g.pdf");
        Place("images.pdf", tree, "sub/h.pdf");
        Place("text.pdf", tree, "sub/i.pdf");
        fs::create_symlink("../g.pdf", tree + "/sub/j-link-to-g.pdf");
        Place("text.pdf", tree, "k.pdf");
    }
};

const LogCase kLogCases[] = {
    {"Secured", {"-u", kUser, "-o", kOwner}, true},
    {"SecuredWithSubfolders", {"-s", "-u", kUser, "-o", kOwner}, true},
    {"ThumbnailsAndLinearized", {"-s", "-u", kUser, "-ct", "-lz", "-np"}, true},
    {"Masked", {"-s", "-m", "?.pdf", "-u", kUser}, false},
    {"ListOnly", {"-s", "-ts"}, false},
};

TEST_P(FaultsParallelLogs, FourJobsOnThreeHostsLogAsOneJobAtATime) {
    StartHosts(3);
    const std::string tree = paused_ + "/tree";
    std::map<std::string, std::string> results[2];
    std::string logs[2];
    int statuses[2];
    const char* jobs[2] = {"1", "4"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(std::string("-j ") + jobs[run]);
        MakeTree(tree);
        const auto before = Snapshot(tree);
        Strings args = {tree};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        args.insert(args.end(), {"-j", jobs[run]});
        ProgramResult result = Drive(args);
        statuses[run] = result.status;
        logs[run] = result.err;
        ExpectWholeOrSecured(tree, before, {"c-damaged.pdf"});
        for (const auto& [name, bytes] : before)
            results[run][name] = ReadFile(tree + "/" + name) == bytes ? "unchanged" : "secured";
        EXPECT_TRUE(JobFilesLeft().empty());
    }
    EXPECT_EQ(statuses[0], 0) << logs[0];
    EXPECT_EQ(statuses[1], statuses[0]);
    EXPECT_EQ(WithoutTimes(logs[1]), WithoutTimes(logs[0]));
    EXPECT_EQ(results[1], results[0]);
    // The tree has errors of both kinds for the runs that take every file.
    if (GetParam().securesEveryFile) {
        EXPECT_NE(logs[0].find("Error: cannot save " + tree + "/d-read-only.pdf"), std::string::npos)
            << logs[0];
        EXPECT_GE(CountOf(logs[0], "Error: "), 2) << logs[0];
    }
    // No host was started by activation besides the three.
    EXPECT_TRUE(sandbox_.LoggedHosts().empty());
    ExpectNoPasswordInLogs();
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultsParallelLogs, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase>& param) { return param.param.name; });

TEST_F(FaultsParallel, OneJobOnEachHostAtOnceAndNoMoreThanAsked) {
    StartHosts(3);
    for (const char* jobs : {"2", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string tree = Batch(std::string("tree") + jobs, 6);
        const auto before = Snapshot(tree);
        for (size_t i = 0; i < controls_.size(); ++i) Arm(i);
        const std::string log = sandbox_.Root() + "/run" + jobs + ".log";
        const pid_t driver = DriveInBackground(Args(tree, {"-j", jobs}), log);
        const int wanted = std::atoi(jobs);
        ASSERT_TRUE(WaitUntil([&] { return PausedCount() == wanted; }, driver)) << ReadFile(log);
        // As many saves held as jobs asked for, each on a host of its own, and
        // as many job files; nothing logged yet past the start line.
        std::set<pid_t> holding;
        for (size_t i = 0; i < controls_.size(); ++i)
            if (Paused(i)) holding.insert(PausedHost(i));
        EXPECT_EQ(holding.size(), static_cast<size_t>(wanted));
        EXPECT_EQ(JobFilesLeft().size(), static_cast<size_t>(wanted));
        EXPECT_EQ(PausedCount(), wanted) << "a job beyond -j " << jobs;
        EXPECT_TRUE(PathLines(ReadFile(log), tree).empty()) << ReadFile(log);
        GoAll();
        ASSERT_EQ(WaitFor(driver, 120), 0) << ReadFile(log);
        Strings expected;
        for (const auto& [name, bytes] : before) expected.push_back(tree + "/" + name);
        EXPECT_EQ(FileLines(ReadFile(log)), expected);
        EXPECT_EQ(ExpectWholeOrSecured(tree, before), 6);
        EXPECT_TRUE(JobFilesLeft().empty());
    }
}

TEST_F(FaultsParallel, NamesOfOneFileNeverRunAtOnce) {
    StartHosts(3);
    const std::string tree = paused_ + "/links";
    auto makeTree = [&] {
        fs::remove_all(tree);
        fs::create_directories(tree);
        Place("text.pdf", tree, "c-file.pdf");
        fs::create_symlink("c-file.pdf", tree + "/a-link.pdf");
        fs::create_symlink("c-file.pdf", tree + "/b-link.pdf");
        Place("text.pdf", tree, "d-other.pdf");
    };
    makeTree();
    ProgramResult serial = Drive(Args(tree, {"-j", "1"}));
    ASSERT_EQ(serial.status, 0) << serial.err;

    makeTree();
    for (size_t i = 0; i < controls_.size(); ++i) Arm(i);
    const std::string log = sandbox_.Root() + "/links.log";
    const pid_t driver = DriveInBackground(Args(tree, {"-j", "3"}), log);
    // The first name's save is held. The driver starts the jobs it may start
    // together, so a job on another name of the file, or on a later entry,
    // would have its job file by now: the later entries wait behind it.
    ASSERT_TRUE(WaitUntil([&] { return PausedCount() == 1; }, driver)) << ReadFile(log);
    EXPECT_EQ(JobFilesLeft().size(), 1u);
    GoAll();
    EXPECT_EQ(WaitFor(driver, 120), 0) << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_EQ(WithoutTimes(text), WithoutTimes(serial.err));
    EXPECT_EQ(PathLines(text, tree), (Strings{tree + "/a-link.pdf", tree + "/b-link.pdf",
                                              tree + "/c-file.pdf", tree + "/d-other.pdf"}));
    // No two saves of the file met.
    EXPECT_EQ(text.find("changed by another program"), std::string::npos) << text;
    EXPECT_TRUE(JobFilesLeft().empty());
}

// A large file at the end of the list starts with the first jobs, so that
// the run does not end on it alone after the others; the log is still the
// one a run of one job at a time writes.
TEST_F(FaultsParallel, ALargeFileLateInTheListStartsFirstAndIsLoggedInItsPlace) {
    StartHosts(2);
    const std::string tree = paused_ + "/largest";
    auto makeTree = [&] {
        fs::remove_all(tree);
        fs::create_directories(tree + "/z");
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) Place("images.pdf", tree, name);
        fixtures::WriteImagePdf(tree + "/z/large.pdf", 120);
    };
    makeTree();
    ASSERT_GE(fs::file_size(tree + "/z/large.pdf"), 1u << 20);
    ProgramResult serial = Drive(Args(tree, {"-s", "-j", "1"}));
    ASSERT_EQ(serial.status, 0) << serial.err;
    ASSERT_EQ(PathLines(serial.err, tree).back(), tree + "/z/large.pdf") << serial.err;

    makeTree();
    for (size_t i = 0; i < controls_.size(); ++i) Arm(i);
    const std::string log = sandbox_.Root() + "/largest.log";
    const pid_t driver = DriveInBackground(Args(tree, {"-s", "-j", "2"}), log);
    ASSERT_TRUE(WaitUntil([&] { return PausedCount() == 2; }, driver)) << ReadFile(log);
    // Of the two saves held, one is the large file's: its temporary file
    // lies beside it.
    int large = 0;
    for (size_t i = 0; i < controls_.size(); ++i) {
        const Strings note = Lines(ReadFile(controls_[i] + "/paused"));
        if (note.size() > 1 && note[1].rfind(tree + "/z/", 0) == 0) ++large;
    }
    EXPECT_EQ(large, 1);
    EXPECT_TRUE(PathLines(ReadFile(log), tree).empty()) << ReadFile(log);
    GoAll();
    ASSERT_EQ(WaitFor(driver, 120), 0) << ReadFile(log);
    EXPECT_EQ(WithoutTimes(ReadFile(log)), WithoutTimes(serial.err));
    EXPECT_TRUE(JobFilesLeft().empty());
}

// Job files that cannot be made any more while three jobs are in flight:
// the fourth job ends the run as it ends a serial run; the three finish and
// are logged; nothing starts after it; no finish line; status 1.
TEST_F(FaultsParallel, AJobFileThatCannotBeMadeEndsTheRunAfterTheJobsInFlight) {
    // A small memory file system in the place of the job files' folder.
    const std::string small = sandbox_.TempDir();
    if (::mount("none", small.c_str(), "tmpfs", 0, "nr_inodes=16,size=1m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    // Fill it up, then free room for three files exactly.
    int filled = 0;
    for (; filled < 100; ++filled) {
        const std::string name = small + "/fill" + std::to_string(filled);
        FILE* file = std::fopen(name.c_str(), "w");
        if (!file) break;
        std::fclose(file);
    }
    ASSERT_GE(filled, 3);
    for (int i = 1; i <= 3; ++i) fs::remove(small + "/fill" + std::to_string(filled - i));

    StartHosts(4);
    const std::string tree = Batch("tree", 8);
    const auto before = Snapshot(tree);
    ProgramResult run = RunThroughFiles({BuildBin() + "/nvdriver", tree,
                                         "-u", kUser, "-o", kOwner, "-j", "4"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("Finish at: "), std::string::npos) << run.err;
    Strings lines = FileLines(run.err);
    ASSERT_GE(lines.size(), 5u) << run.err;
    EXPECT_EQ(Strings(lines.begin(), lines.begin() + 4),
              (Strings{tree + "/f01.pdf", tree + "/f02.pdf", tree + "/f03.pdf", tree + "/f04.pdf"}));
    EXPECT_EQ(lines[4].rfind("system error: ", 0), 0u) << run.err;
    EXPECT_EQ(PathLines(run.err, tree).size(), 4u) << run.err;
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), 3);
    for (const char* name : {"f04.pdf", "f05.pdf", "f08.pdf"})
        EXPECT_EQ(ReadFile(tree + "/" + name), before.at(name)) << name;
    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(small))
        if (entry.path().filename().string().rfind("nv", 0) == 0) ++left;
    EXPECT_EQ(left, 0u);
}

// Hosts killed in the middle of a save: the job of each logs what a serial
// run logs for it and its file stays as it was; the other hosts go on; when
// none is left, the host is started again, once, and the run goes on there.
TEST_F(FaultsParallel, HostsKilledMidSaveLoseNoFile) {
    for (int killed : {1, 3}) {
        SCOPED_TRACE(std::to_string(killed) + " of 3 hosts killed");
        StartHosts(3);
        const std::string tree = Batch("tree" + std::to_string(killed), 9);
        const auto before = Snapshot(tree);
        for (size_t i = 0; i < controls_.size(); ++i) Arm(i);
        const std::string log = sandbox_.Root() + "/kill" + std::to_string(killed) + ".log";
        const pid_t driver = DriveInBackground(Args(tree, {"-ct", "-j", "3"}), log);
        ASSERT_TRUE(WaitUntil([&] { return PausedCount() == 3; }, driver)) << ReadFile(log);
        for (int i = 0; i < killed; ++i) ASSERT_NO_FATAL_FAILURE(KillPausedHost(i));
        for (size_t i = killed; i < controls_.size(); ++i) Go(i);
        ASSERT_EQ(WaitFor(driver, 180), 0) << ReadFile(log);

        const std::string text = ReadFile(log);
        EXPECT_NE(text.find("Finish at: "), std::string::npos) << text;
        Strings paths;
        for (const auto& [name, bytes] : before) paths.push_back(tree + "/" + name);
        EXPECT_EQ(PathLines(text, tree), paths) << text;
        EXPECT_EQ(CountOf(text, "Error: "), killed) << text;
        EXPECT_EQ(CountOf(text, "Error: cannot execute DDE Command: Server Died"), killed) << text;
        // Each error follows the path of a file that is still the original.
        const Strings lines = FileLines(text);
        for (size_t i = 1; i < lines.size(); ++i) {
            if (lines[i].rfind("Error: ", 0) != 0) continue;
            const std::string name = lines[i - 1].substr(tree.size() + 1);
            EXPECT_EQ(ReadFile(lines[i - 1]), before.at(name)) << name;
        }
        EXPECT_EQ(ExpectWholeOrSecured(tree, before), 9 - killed);
        EXPECT_TRUE(JobFilesLeft().empty());
        // Only when every host was gone was one started by activation.
        EXPECT_EQ(sandbox_.LoggedHosts().size(), killed == 3 ? 1u : 0u);
        for (pid_t host : sandbox_.LoggedHosts())
            if (host > 1 && IsRunning(host)) {
                ::kill(host, SIGTERM);
                WaitFor(host, 20);
            }
        StopHosts();
    }
    ExpectNoPasswordInLogs();
}

// A host that holds its job past -to: that job logs the serial run's lines
// for it, the driver waits for the host to let go of the job file and
// deletes it, the jobs in flight on the other hosts finish and are logged,
// nothing starts after them, and the run ends with status 1.
TEST_F(FaultsParallel, AHostHungPastTheTimeOutEndsTheRunAndLeavesNothing) {
    StartHosts(3);
    const std::string tree = Batch("tree", 12);
    const auto before = Snapshot(tree);
    for (size_t i = 0; i < controls_.size(); ++i) Arm(i);
    const std::string log = sandbox_.Root() + "/hung.log";
    const pid_t driver = DriveInBackground(Args(tree, {"-ct", "-lz", "-j", "3", "-to", "4000"}), log);
    ASSERT_TRUE(WaitUntil([&] { return PausedCount() == 3; }, driver)) << ReadFile(log);
    // t0: the first three jobs are held; their time-outs come by t0 + 4 s.
    const auto t0 = std::chrono::steady_clock::now();
    const Strings firstJobs = JobFilesLeft();
    ASSERT_EQ(firstJobs.size(), 3u);
    // Host 0 hangs. At t0 + 2 s the others finish their jobs and are held
    // again on the next, whose time-outs come after t0 + 6 s.
    std::this_thread::sleep_until(t0 + std::chrono::seconds(2));
    Go(1);
    Go(2);
    ASSERT_TRUE(WaitUntil(
        [&] {
            int gone = 0;
            for (const std::string& job : firstJobs) gone += Exists(job) ? 0 : 1;
            return gone == 2;
        },
        driver))
        << ReadFile(log);
    Arm(1);
    Arm(2);
    ASSERT_TRUE(WaitUntil([&] { return Paused(1) && Paused(2); }, driver)) << ReadFile(log);
    // Past host 0's time-out, while the driver waits for its job file, and
    // before the others' time-outs, every host lets go: halfway between the
    // two bounds, a second from each (the driver keeps the time-out's lines
    // until its wait is over, so there is no line to wait for).
    std::this_thread::sleep_until(t0 + std::chrono::seconds(5));
    GoAll();
    EXPECT_EQ(WaitFor(driver, 120), 1) << ReadFile(log);

    const std::string text = ReadFile(log);
    EXPECT_EQ(text.find("Finish at: "), std::string::npos) << text;
    const Strings lines = FileLines(text);
    const auto timedOut =
        std::find(lines.begin(), lines.end(), "Error: cannot execute DDE Command: Exec Ack Time Out");
    ASSERT_NE(timedOut, lines.end()) << text;
    EXPECT_EQ(CountOf(text, "Exec Ack Time Out"), 1) << text;
    ASSERT_NE(timedOut + 1, lines.end()) << text;
    EXPECT_EQ((timedOut + 1)->rfind("system error: ", 0), 0u) << text;
    // The hung host finished its save once it let go.
    EXPECT_EQ(CountOf(text, "Error: the job ended after the time-out: secured\n"), 1) << text;
    // The paths logged are the first of the list, each once, in its order,
    // and the two held jobs came after the one that ended the run.
    const Strings paths = PathLines(text, tree);
    Strings expected;
    for (const auto& [name, bytes] : before) expected.push_back(tree + "/" + name);
    ASSERT_LT(paths.size(), expected.size()) << text;
    EXPECT_EQ(paths, Strings(expected.begin(), expected.begin() + paths.size())) << text;
    EXPECT_EQ(CountOf(text, "Error: "), 2) << text;
    // Every file logged is secured (the hung host finished its save after
    // the time-out); none that was not logged was touched.
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), static_cast<int>(paths.size())) << text;
    EXPECT_TRUE(JobFilesLeft().empty());
    ExpectNoPasswordInLogs();
}

// A job held past -to, then let go: after the time-out's lines the log says
// what became of the file, as the result file does, and the run ends there
// with status 1. Once with -j 1, once with -j 3 on the one host, which runs
// one job at a time too.
struct LateCase {
    const char* name;
    const char* jobs;
    bool changedMeanwhile;  // another program writes the file while the save is held
};

class FaultsLateJob : public FaultsParallel, public ::testing::WithParamInterface<LateCase> {};

TEST_P(FaultsLateJob, LogsWhatBecameOfTheFile) {
    const LateCase& c = GetParam();
    // Without a lease, a write during the save is seen as a change and refused.
    StartHosts(1, c.changedMeanwhile ? Strings{"NV_TEST_NO_LEASE=1"} : Strings{});
    const std::string tree = Batch("tree", 2);
    const auto before = Snapshot(tree);
    const std::string first = tree + "/f01.pdf";
    const std::string results = sandbox_.Root() + "/results.jsonl";
    const std::string log = sandbox_.Root() + "/late.log";
    Arm(0);
    const pid_t driver = DriveInBackground(Args(tree, {"-to", "300", "-r", results, "-j", c.jobs}), log);
    ASSERT_TRUE(WaitUntil([&] { return Paused(0); }, driver)) << ReadFile(log);
    // The driver's wait for the job file begins once the sharing error is logged.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("system error: ") != std::string::npos; }, driver))
        << ReadFile(log);
    const std::string update = "\n% an update by another program\n";
    if (c.changedMeanwhile) {
        std::ofstream writer(first, std::ios::app | std::ios::binary);
        writer << update;
    }
    Go(0);
    EXPECT_EQ(WaitFor(driver, 120), 1) << ReadFile(log);

    const std::string text = ReadFile(log);
    const std::string said =
        c.changedMeanwhile
            ? "cannot save " + first + ": the file was changed by another program while it was being secured"
            : "secured";
    Strings lines = FileLines(text);
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], "Error: cannot execute DDE Command: Exec Ack Time Out");
    EXPECT_EQ(lines[2].rfind("system error: ", 0), 0u) << text;
    EXPECT_EQ(lines[3], "Error: the job ended after the time-out: " + said);
    EXPECT_EQ(text.find("Finish at: "), std::string::npos) << text;

    const Strings entries = Lines(ReadFile(results));
    ASSERT_EQ(entries.size(), 2u) << ReadFile(results);
    EXPECT_NE(entries[0].find("\"path\":\"" + first + "\""), std::string::npos) << entries[0];
    const std::string result = c.changedMeanwhile ? "refused" : "secured";
    EXPECT_NE(entries[0].find("\"result\":\"" + result + "\""), std::string::npos) << entries[0];
    EXPECT_NE(entries[0].find("\"error\":\"" + (c.changedMeanwhile ? said : "") + "\""), std::string::npos)
        << entries[0];
    EXPECT_NE(entries[1].find("\"status\":1"), std::string::npos) << entries[1];

    if (c.changedMeanwhile)
        EXPECT_EQ(ReadFile(first), before.at("f01.pdf") + update);
    else
        EXPECT_EQ(ExpectWholeOrSecured(tree, before), 1);
    EXPECT_EQ(ReadFile(tree + "/f02.pdf"), before.at("f02.pdf"));
    EXPECT_TRUE(JobFilesLeft().empty());
    ExpectNoPasswordInLogs();
}

const LateCase kLateCases[] = {
    {"SecuredOneJob", "1", false},
    {"SecuredThreeJobsOneHost", "3", false},
    {"RefusedOneJob", "1", true},
};

INSTANTIATE_TEST_SUITE_P(TimeOut, FaultsLateJob, ::testing::ValuesIn(kLateCases),
                         [](const ::testing::TestParamInfo<LateCase>& param) { return param.param.name; });

// The driver interrupted with several jobs in flight: those saves finish and
// are logged, in list order, nothing else is touched, and no job file stays.
// A second interrupt ends the driver at once, though the hosts still hold
// the job files open; they go all the same.
TEST_F(FaultsParallel, InterruptedDriverFinishesTheJobsInFlight) {
    StartHosts(3);
    for (int signal : {SIGINT, SIGTERM}) {
        for (bool twice : {false, true}) {
            const std::string name =
                (signal == SIGINT ? "SIGINT" : "SIGTERM") + std::string(twice ? "x2" : "");
            SCOPED_TRACE(name);
            const std::string tree = Batch("tree" + name, 6);
            const auto before = Snapshot(tree);
            for (size_t i = 0; i < controls_.size(); ++i) Arm(i);
            const std::string log = sandbox_.Root() + "/signal" + name + ".log";
            const pid_t driver = DriveInBackground(Args(tree, {"-j", "3"}), log);
            ASSERT_TRUE(WaitUntil([&] { return PausedCount() == 3; }, driver)) << ReadFile(log);
            EXPECT_EQ(JobFilesLeft().size(), 3u);
            ASSERT_GT(driver, 1);
            ASSERT_EQ(::kill(driver, signal), 0);
            ASSERT_TRUE(WaitUntil([&] { return !SignalPending(driver, signal); }, driver));
            if (twice) {
                ASSERT_EQ(::kill(driver, signal), 0);
                EXPECT_EQ(WaitFor(driver, 30), 128 + signal);
                EXPECT_TRUE(JobFilesLeft().empty());
                GoAll();
                // The held saves end; the hosts stay and serve the next run.
                ProgramResult again = Drive(Args(tree, {"-j", "3"}));
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_EQ(ExpectWholeOrSecured(tree, before), 6);
            } else {
                GoAll();
                EXPECT_EQ(WaitFor(driver, 120), 128 + signal);
                const std::string text = ReadFile(log);
                Strings expected;
                for (const auto& [file, bytes] : before) expected.push_back(tree + "/" + file);
                expected.resize(3);
                expected.push_back("Error: run interrupted by " +
                                   std::string(signal == SIGINT ? "SIGINT" : "SIGTERM"));
                EXPECT_EQ(FileLines(text), expected) << text;
                EXPECT_EQ(ExpectWholeOrSecured(tree, before), 3) << text;
            }
            EXPECT_TRUE(JobFilesLeft().empty());
        }
    }
    ExpectNoPasswordInLogs();
}

// The driver and every host killed together with jobs in flight: no one is
// left to remove their job files, which hold the passwords. The next host to
// start removes them, before it serves anyone.
TEST_F(FaultsParallel, HostStartRemovesTheJobFilesOfARunKilledWithItsHosts) {
    StartHosts(2);
    const std::string tree = Batch("killed", 4);
    for (size_t i = 0; i < controls_.size(); ++i) Arm(i);
    const std::string log = sandbox_.Root() + "/killed.log";
    const pid_t driver = DriveInBackground(Args(tree, {"-j", "2"}), log);
    ASSERT_TRUE(WaitUntil([&] { return PausedCount() == 2; }, driver)) << ReadFile(log);
    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    for (pid_t host : hosts_) ASSERT_EQ(::kill(host, SIGKILL), 0);
    EXPECT_NE(WaitFor(driver, 30), -1);
    for (pid_t host : hosts_) EXPECT_NE(WaitFor(host, 30), -1);
    ASSERT_EQ(JobFilesLeft().size(), 2u);
    hosts_.clear();
    controls_.clear();

    StartHosts(1);
    EXPECT_EQ(JobFilesLeft(), Strings{});
    ExpectNoPasswordInLogs();
}

}  // namespace
}  // namespace testsupport

// The host's activation around real runs: a driver that meets the host busy
// with another driver's job waits for it and gets that host; a host whose DDE
// service another server holds quits at once; a host does not keep the soft
// limits of the run that started it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Sandbox.h"
#include "Win32Api.h"
#include "loop/EventLoop.h"
#include "ole/OleConstants.h"
#include "support/Deadline.h"
#include "support/OtherProcess.h"
#include "support/TerminalProgram.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

const char kUser[] = "U-secret";

class HostActivationRun : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures_ = sandbox_.MakeFolder("fixtures");
        ProgramResult made = RunThroughFiles({FixtureMaker(), fixtures_});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // A new folder with one copy of a fixture in it, named a.pdf.
    std::string FolderWith(const std::string& name, const std::string& fixture) {
        std::string folder = sandbox_.MakeFolder(name);
        fs::copy_file(fixtures_ + "/" + fixture, folder + "/a.pdf");
        return folder;
    }

    bool SecuredWithUserPassword(const std::string& path) {
        return RunThroughFiles({"qpdf", "--password=" + std::string(kUser), "--show-encryption", path})
                   .out.find("Supplied password is user password") != std::string::npos;
    }

    Sandbox sandbox_;
    std::string fixtures_;
};

int Count(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to seconds for path to appear while the process pid runs.
bool WaitForFile(const std::string& path, pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline || !IsRunning(pid)) return fs::exists(path);
        Sleep(5);
    }
    return true;
}

// Holds a stopped process and lets it go on at the end of the scope, whatever happens.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Stopped() { Resume(); }
    void Resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

TEST_F(HostActivationRun, SecondDriverWaitsForTheHostBusyWithAJobAndGetsThatHost) {
    const std::string driver = BuildBin() + "/nvdriver";
    const std::string first = FolderWith("first", "images.pdf");
    const std::string second = FolderWith("second", "text.pdf");
    const std::string firstLog = sandbox_.Root() + "/first.log";
    // The first driver's save stops in the host until the test lets it go
    // on: a job far longer than the activation's handshake bounds, in a host
    // that runs all along.
    const std::string control = sandbox_.MakeFolder("control");
    WriteFile(control + "/armed", "");
    pid_t a = sandbox_.Start({"/usr/bin/env", "LD_PRELOAD=" + std::string(NV_TEST_BIN_DIR) + "/libnv_save_shim.so",
                            // A sanitized host would refuse a library loaded before its runtime.
                            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "NV_TEST_PAUSE_DIR=" + control,
                            "NV_TEST_PAUSE_TREE=" + first + "/", driver, first, "-u", kUser, "-ct", "-lz"},
                           firstLog);
    ASSERT_TRUE(WaitForFile(control + "/paused", a, 60)) << ReadFile(firstLog);
    ASSERT_EQ(sandbox_.LoggedHosts().size(), 1u);
    const pid_t host = sandbox_.LoggedHosts()[0];
    struct Go {
        std::string file;
        ~Go() { WriteFile(file, ""); }
    } go{control + "/go"};

    testsupport::TerminalProgram b({driver, second, "-u", kUser});
    // The bound checked: the second driver goes on waiting past two handshake
    // time-outs and starts no host of its own meanwhile.
    const int busyMs = 2 * platform::kHandshakeTimeoutMs + 2000;
    for (int waited = 0; waited < busyMs; waited += 100) {
        Sleep(100);
        ASSERT_EQ(sandbox_.LoggedHosts().size(), 1u) << "a second host was started beside the busy one";
    }
    EXPECT_NE(b.Output().find(platform::kBusyServerNote), std::string::npos) << b.Output();
    EXPECT_EQ(b.Output().find("Start at: "), std::string::npos) << "the second driver did not wait: " << b.Output();
    WriteFile(control + "/go", "");

    EXPECT_EQ(WaitFor(a, 120), 0) << ReadFile(firstLog);
    EXPECT_EQ(b.Wait(120), 0) << b.Output();
    EXPECT_EQ(ReadFile(firstLog).find("Error"), std::string::npos) << ReadFile(firstLog);
    const std::string shown = b.Output();
    EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
    // The note comes once, before the run's own lines.
    EXPECT_EQ(Count(shown, platform::kBusyServerNote), 1) << shown;
    EXPECT_LT(shown.find(platform::kBusyServerNote), shown.find("Start at: ")) << shown;
    EXPECT_TRUE(SecuredWithUserPassword(first + "/a.pdf"));
    EXPECT_TRUE(SecuredWithUserPassword(second + "/a.pdf"));
    EXPECT_EQ(sandbox_.LoggedHosts(), std::vector<pid_t>{host});
    EXPECT_EQ(ReadFile(sandbox_.HostLog()).find("DDE NameService FAILED."), std::string::npos);
}

// A host that does not run at all (stopped) is not waited for as for a busy
// one: the run fails as when the host cannot be started, or goes on through
// a server of the pool that does run.
struct StoppedCase {
    const char* name;
    bool host;    // the host is stopped
    bool worker;  // its worker is stopped
    std::vector<std::string> options;
    int status;
    bool launched;  // no "cannot launch" line
};

void PrintTo(const StoppedCase& c, std::ostream* out) { *out << c.name; }

const StoppedCase kStoppedCases[] = {
    {"HostAndWorker", true, true, {}, 1, false},
    {"HostAndWorkerWithJobs", true, true, {"-j", "2"}, 1, false},
    {"HostWhileItsWorkerServes", true, false, {}, 0, false},
    {"HostWhileItsWorkerServesWithJobs", true, false, {"-j", "2"}, 0, false},
    {"WorkerWithJobs", false, true, {"-j", "2"}, 0, true},
};

class StoppedServer : public HostActivationRun, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedServer, HoldsUpNoRun) {
    const StoppedCase& c = GetParam();
    const std::string driver = sandbox_.SandboxDriver({"--workers", "2"});
    ASSERT_EQ(RunThroughFiles({driver, sandbox_.MakeFolder("empty")}).status, 0);
    ASSERT_EQ(sandbox_.LoggedHosts().size(), 1u);
    const pid_t host = sandbox_.LoggedHosts()[0];
    const std::vector<pid_t> workers = LoggedWorkers(ReadFile(sandbox_.HostLog()));
    ASSERT_EQ(workers.size(), 1u);
    const std::string tree = FolderWith("tree", "text.pdf");
    const std::string before = ReadFile(tree + "/a.pdf");
    std::vector<std::string> args = {driver, tree, "-u", kUser, "-to", "3000"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult run;
    {
        std::unique_ptr<Stopped> stoppedHost = c.host ? std::make_unique<Stopped>(host) : nullptr;
        std::unique_ptr<Stopped> stoppedWorker = c.worker ? std::make_unique<Stopped>(workers[0]) : nullptr;
        // Far less than the busy host's wait of several minutes.
        run = RunThroughFiles(args, 100);
    }
    ASSERT_NE(run.status, -1) << "the run still waited for the stopped host: " << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_GE(lines.size(), 2u) << run.err;
    if (c.launched) {
        EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(lines[0], "Error: cannot launch Acrobat") << run.err;
    }
    if (c.status == 1) {
        ASSERT_EQ(lines.size(), 3u) << run.err;
        EXPECT_EQ(lines[1].rfind("Start at: ", 0), 0u) << run.err;
        EXPECT_EQ(lines[2], "Error: cannot connect to DDE Server: No Conv Established");
        EXPECT_EQ(ReadFile(tree + "/a.pdf"), before);
    } else {
        EXPECT_TRUE(SecuredWithUserPassword(tree + "/a.pdf")) << run.err;
    }
    // No second host was started beside the stopped one.
    EXPECT_EQ(sandbox_.LoggedHosts(), std::vector<pid_t>{host});
}

INSTANTIATE_TEST_SUITE_P(Servers, StoppedServer, ::testing::ValuesIn(kStoppedCases),
                         [](const ::testing::TestParamInfo<StoppedCase>& each) { return each.param.name; });

// A process that holds the DDE service name "Norvastel" and refuses every
// conversation, as a server the host cannot displace.
class ServiceNameHolder {
public:
    ServiceNameHolder()
        : process_([this] { return Register(); }, [this] { DdeUninitialize(instance_); }, ServeRefusing) {}
    bool Registered() const { return process_.Result() == 0; }
    void Release() { process_.Release(); }

private:
    static HDDEDATA CALLBACK Refuse(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

    // In the holder's process: 0 once the name is registered.
    uint32_t Register() {
        if (DdeInitializeA(&instance_, &Refuse, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR) return 1;
        HSZ name = DdeCreateStringHandleA(instance_, "Norvastel", CP_WINANSI);
        return DdeNameService(instance_, name, nullptr, DNS_REGISTER) == nullptr ? 1 : 0;
    }
    // Serves (refusing) until the test releases the holder.
    static void ServeRefusing(int released) {
        for (;;) {
            pollfd pfd{released, POLLIN, 0};
            if (::poll(&pfd, 1, 0) > 0) break;
            platform::EventLoop::ForThisThread().RunOnce(50);
        }
    }

    DWORD instance_ = 0;
    OtherProcess process_;
};

TEST_F(HostActivationRun, HostWhoseDdeServiceNameIsTakenQuitsAtOnce) {
    const std::string driver = BuildBin() + "/nvdriver";
    const std::string tree = FolderWith("tree", "text.pdf");
    const std::string before = ReadFile(tree + "/a.pdf");
    // A file that is not a socket holds the service's name: no server can take it.
    const std::string folder = sandbox_.RuntimeDir() + "/dde";
    ::mkdir(folder.c_str(), 0700);
    const std::string squatter = folder + "/dde-norvastel";
    ASSERT_EQ(::close(::open(squatter.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);

    ProgramResult run = RunThroughFiles({driver, tree, "-u", kUser});
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 3u) << run.err;
    EXPECT_EQ(lines[0], "Error: cannot launch Acrobat");
    EXPECT_EQ(lines[2].rfind("Error: cannot connect to DDE Server: ", 0), 0u) << run.err;
    EXPECT_EQ(ReadFile(tree + "/a.pdf"), before);

    // The host said why in its log and is gone: it serves no activation.
    const std::string log = ReadFile(sandbox_.HostLog());
    EXPECT_NE(log.find("DDE NameService FAILED."), std::string::npos) << log;
    EXPECT_NE(log.find("quitting at once: the DDE service \"Norvastel\" is not registered (DDEML error 0x4004: the "
                       "name is held by another server)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("automation class"), std::string::npos) << log;
    std::vector<pid_t> hosts = sandbox_.LoggedHosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_NE(WaitFor(hosts[0], 10), -1) << "the host without its DDE service still runs";

    // With the name free again, the next run starts a host that serves.
    ASSERT_EQ(::unlink(squatter.c_str()), 0);
    ProgramResult again = RunThroughFiles({driver, tree, "-u", kUser});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("Error"), std::string::npos) << again.err;
    EXPECT_TRUE(SecuredWithUserPassword(tree + "/a.pdf"));
    EXPECT_EQ(sandbox_.LoggedHosts().size(), 2u);
}

// A host started by hand whose automation endpoint cannot be published
// serves no activation: it says so and ends, instead of running on unseen.
TEST_F(HostActivationRun, HostStartedByHandWhoseAutomationEndpointIsTakenQuits) {
    // The endpoint's name, as a host publishes it.
    ASSERT_EQ(RunThroughFiles({BuildBin() + "/nvdriver", sandbox_.MakeFolder("empty")}).status, 0);
    const std::string folder = sandbox_.RuntimeDir() + "/dde";
    std::string endpoint;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_socket() && entry.path().filename().string().rfind("ole-", 0) == 0) endpoint = entry.path();
    ASSERT_FALSE(endpoint.empty());
    ASSERT_EQ(sandbox_.LoggedHosts().size(), 1u);
    sandbox_.StopHost(sandbox_.LoggedHosts()[0]);
    // A file that is no socket holds the name: no server can take it.
    ASSERT_EQ(::close(::open(endpoint.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);

    const std::string log = sandbox_.Root() + "/by-hand.log";
    const pid_t host = StartProgram({BuildBin() + "/pdfhost", "--workers", "2"}, log);
    const int status = WaitFor(host, 60);
    if (status == -1) ::kill(host, SIGKILL);
    EXPECT_EQ(status, 1) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("automation class not registered (0x80070005)"), std::string::npos) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("quitting at once: the automation endpoint cannot be published"), std::string::npos)
        << ReadFile(log);
    // Its worker went with it.
    for (pid_t worker : LoggedWorkers(ReadFile(log))) EXPECT_NE(WaitFor(worker, 30), -1) << worker;
}

// A second server of the name no longer keeps the host from serving: the
// driver passes over the one that refuses it and reaches the host beside it.
TEST_F(HostActivationRun, HostServesBesideAnotherServerOfItsDdeService) {
    const std::string driver = BuildBin() + "/nvdriver";
    const std::string tree = FolderWith("tree", "text.pdf");
    ServiceNameHolder holder;
    ASSERT_TRUE(holder.Registered());

    ProgramResult run = RunThroughFiles({driver, tree, "-u", kUser});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
    EXPECT_TRUE(SecuredWithUserPassword(tree + "/a.pdf"));
    EXPECT_EQ(ReadFile(sandbox_.HostLog()).find("DDE NameService FAILED."), std::string::npos);
}

// /proc's soft and hard value of one limit of a process.
std::pair<std::string, std::string> ProcessLimit(pid_t pid, const std::string& name) {
    for (const std::string& line : Lines(ReadFile("/proc/" + std::to_string(pid) + "/limits"))) {
        if (line.compare(0, name.size(), name) != 0) continue;
        auto field = [&line](size_t from) {
            std::string text = line.substr(from, 21);
            text.erase(text.find_last_not_of(' ') + 1);
            return text;
        };
        return {field(26), field(47)};
    }
    return {"", ""};
}

TEST_F(HostActivationRun, HostStartedUnderALoweredSoftLimitDoesNotKeepIt) {
    const std::string driver = BuildBin() + "/nvdriver";
    // Thumbnails make the secured file larger than the 16 blocks (of 512 or 1024
    // bytes, as the shell counts them) that the first run allows.
    const std::string first = FolderWith("first", "images.pdf");
    ProgramResult run = RunThroughFiles(
        {"/bin/sh", "-c", "ulimit -S -f 16 && ulimit -S -n 64 && exec \"$@\"", "sh", driver, first, "-u", kUser, "-ct"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
    EXPECT_TRUE(SecuredWithUserPassword(first + "/a.pdf"));
    EXPECT_GT(fs::file_size(first + "/a.pdf"), 16u * 1024u);

    std::vector<pid_t> hosts = sandbox_.LoggedHosts();
    ASSERT_EQ(hosts.size(), 1u);
    for (const char* limit : {"Max file size", "Max open files"}) {
        auto [soft, hard] = ProcessLimit(hosts[0], limit);
        EXPECT_EQ(soft, hard) << limit;
    }

    // A later run without the limit is served by the same host, big files included.
    const std::string later = FolderWith("later", "images.pdf");
    ProgramResult again = RunThroughFiles({driver, later, "-u", kUser, "-ct"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("Error"), std::string::npos) << again.err;
    EXPECT_TRUE(SecuredWithUserPassword(later + "/a.pdf"));
    EXPECT_EQ(sandbox_.LoggedHosts(), hosts);
}

}  // namespace
}  // namespace testsupport

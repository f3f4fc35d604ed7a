// The pool of worker hosts: a host with --workers N gives N servers of the
// plug-in's DDE service, each running real jobs; only the host holds the
// automation class; the workers end with the host however it ends, the pool
// idles as a whole, and a worker that dies is replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "HostProcess.h"
#include "Win32Api.h"
#include "ipc/Channel.h"
#include "ole/ClassRegistry.h"
#include "support/DdeJobClient.h"
#include "support/Deadline.h"
#include "support/SavePause.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

const char kUser[] = "pool-user";
const char kOwner[] = "pool-owner";

std::vector<pid_t> Running(const std::vector<pid_t>& pids) {
    std::vector<pid_t> running;
    for (pid_t pid : pids)
        if (IsRunning(pid)) running.push_back(pid);
    return running;
}

// True when none of pids runs within seconds.
bool AllEnd(const std::vector<pid_t>& pids, int seconds) {
    return WaitUntil([&] { return Running(pids).empty(); }, std::chrono::seconds(seconds));
}

// Holds the host's automation object, activating a host (with the build's
// pdfhost and args, registered per user in the sandbox) when none runs.
class Activation {
public:
    explicit Activation(const std::vector<std::string>& args) {
        platform::ClassEntry entry;
        if (!platform::ClassRegistry::ReadEntry(std::string(NV_BIN_DIR) + "/../share/ole/classes/acroexch.app",
                                                &entry) ||
            !platform::ClassRegistry::Register("AcroExch.App", entry.clsid, PdfHost(), args))
            return;
        if (FAILED(OleInitialize(nullptr))) return;
        initialised_ = true;
        CLSID clsid{};
        if (SUCCEEDED(CLSIDFromProgID(L"AcroExch.App", &clsid)))
            result_ = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&app_));
    }
    ~Activation() { Release(); }

    bool Ok() const { return app_ != nullptr; }
    HRESULT Result() const { return result_; }
    void Release() {
        if (app_ != nullptr) app_->Release();
        app_ = nullptr;
        if (initialised_) OleUninitialize();
        initialised_ = false;
    }

private:
    bool initialised_ = false;
    HRESULT result_ = E_FAIL;
    IUnknown* app_ = nullptr;
};

// A client of every server of the plug-in's service, through DdeConnectList.
class PoolClient {
public:
    PoolClient() { DdeInitializeA(&instance_, &Callback, APPCMD_CLIENTONLY, 0); }
    ~PoolClient() {
        if (list_ != nullptr) DdeDisconnectList(list_);
        DdeUninitialize(instance_);
    }

    std::vector<HCONV> ConnectAll() {
        HSZ service = DdeCreateStringHandleA(instance_, "Norvastel", CP_WINANSI);
        HSZ topic = DdeCreateStringHandleA(instance_, "control", CP_WINANSI);
        list_ = DdeConnectList(instance_, service, topic, list_, nullptr);
        DdeFreeStringHandle(instance_, service);
        DdeFreeStringHandle(instance_, topic);
        std::vector<HCONV> conversations;
        for (HCONV c = DdeQueryNextServer(list_, nullptr); c != nullptr; c = DdeQueryNextServer(list_, c))
            conversations.push_back(c);
        return conversations;
    }

    // Runs the job in the file on the conversation; the answer's DDE_FACK.
    DWORD Execute(HCONV conversation, const std::string& jobPath) {
        std::string command = DdeJobClient::Command(jobPath);
        DWORD result = 0;
        HDDEDATA answer = DdeClientTransaction(reinterpret_cast<LPBYTE>(&command[0]),
                                               static_cast<DWORD>(command.size()), conversation, nullptr, 0,
                                               XTYP_EXECUTE, 120000, &result);
        return answer != nullptr ? (result & DDE_FACK) : 0;
    }

private:
    static HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
        return nullptr;
    }
    DWORD instance_ = 0;
    HCONVLIST list_ = nullptr;
};

class HostPool : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures_ = sandbox_.MakeFolder("fixtures");
        ASSERT_EQ(RunProgram({FixtureMaker(), fixtures_}, 60).status, 0);
    }

    // A fresh copy of a fixture, and a job file that secures it with both passwords.
    std::string Job(const std::string& fixture, const std::string& name) {
        std::string pdf = sandbox_.MakeFolder("files") + "/" + name;
        fs::copy_file(fixtures_ + "/" + fixture, pdf, fs::copy_options::overwrite_existing);
        return JobFor(pdf, name);
    }
    std::string JobFor(const std::string& pdf, const std::string& name) {
        JobSettings settings;
        settings.source = pdf;
        settings.user = kUser;
        settings.owner = kOwner;
        std::string job = sandbox_.TempDir() + "/" + name + ".job";
        WriteJob(job, MakeBlock(settings));
        return job;
    }
    std::string Pdf(const std::string& name) { return sandbox_.Root() + "/files/" + name; }

    // qpdf's view: the file needs the user password, is whole and AES-256.
    void ExpectSecured(const std::string& pdf) {
        EXPECT_EQ(RunProgram({"qpdf", "--requires-password", pdf}, 60).status, 0) << pdf << " needs no password";
        ProgramResult shown = RunProgram({"qpdf", "--password=" + std::string(kUser), "--show-encryption", pdf}, 60);
        EXPECT_EQ(shown.status, 0) << pdf << ": " << shown.err;
        EXPECT_NE(shown.out.find("R = 6"), std::string::npos) << pdf << ": " << shown.out;
        EXPECT_EQ(RunProgram({"qpdf", "--password=" + std::string(kUser), "--check", pdf}, 60).status, 0) << pdf;
    }

    Sandbox sandbox_;
    std::string fixtures_;
};

TEST_F(HostPool, ActivationGivesEveryServerOfThePoolAndEachRunsARealJob) {
    struct Case {
        int workers;
        std::size_t workerHosts;
    };
    for (const Case& c : {Case{3, 2}, Case{1, 0}}) {
        SCOPED_TRACE("--workers " + std::to_string(c.workers));
        Activation activation({"--workers", std::to_string(c.workers)});
        ASSERT_TRUE(activation.Ok()) << ReadFile(sandbox_.HostLog());
        // Right after activation the whole pool answers.
        PoolClient client;
        std::vector<HCONV> servers = client.ConnectAll();
        ASSERT_EQ(servers.size(), static_cast<std::size_t>(c.workers)) << ReadFile(sandbox_.HostLog());
        for (std::size_t i = 0; i < servers.size(); ++i) {
            std::string name = "w" + std::to_string(c.workers) + "-" + std::to_string(i) + ".pdf";
            std::string job = Job("text.pdf", name);
            EXPECT_EQ(client.Execute(servers[i], job), static_cast<DWORD>(DDE_FACK)) << name;
            EXPECT_EQ(JobError(job), "") << name;
            ExpectSecured(Pdf(name));
        }
        std::string log = ReadFile(sandbox_.HostLog());
        const std::vector<pid_t> hosts = sandbox_.LoggedHosts();
        ASSERT_EQ(hosts.size(), 1u) << log;
        const std::vector<pid_t> workers = LoggedWorkers(log);
        EXPECT_EQ(workers.size(), c.workerHosts) << log;
        EXPECT_EQ(Running(workers), workers) << log;
        EXPECT_EQ(LinesWith(log, "starting ").size(), c.workerHosts > 0 ? 1u : 0u) << log;
        activation.Release();
        ::kill(hosts[0], SIGTERM);
        EXPECT_TRUE(AllEnd({hosts[0]}, 30)) << log;
        fs::remove(sandbox_.HostLog());
    }
}

TEST_F(HostPool, WorkersEndWithTheirHostHoweverItEnds) {
    enum class End { kSigterm, kSigkill, kIdle };
    struct Case {
        const char* name;
        End end;
        const char* hostLine;  // what the host logs, if it can
    };
    for (const Case& c : {Case{"SIGTERM", End::kSigterm, "quitting: SIGTERM"}, Case{"SIGKILL", End::kSigkill, ""},
                          Case{"idle", End::kIdle, "quitting: idle for 1 s"}}) {
        SCOPED_TRACE(c.name);
        Activation activation({"--workers", "3", "--idle-seconds", c.end == End::kIdle ? "1" : "60"});
        ASSERT_TRUE(activation.Ok()) << ReadFile(sandbox_.HostLog());
        const pid_t host = sandbox_.LoggedHosts().at(0);
        const std::vector<pid_t> workers = LoggedWorkers(ReadFile(sandbox_.HostLog()));
        ASSERT_EQ(Running(workers).size(), 2u) << ReadFile(sandbox_.HostLog());
        activation.Release();
        if (c.end == End::kSigterm) ::kill(host, SIGTERM);
        if (c.end == End::kSigkill) ::kill(host, SIGKILL);

        EXPECT_TRUE(AllEnd({host}, 30)) << ReadFile(sandbox_.HostLog());
        EXPECT_TRUE(AllEnd(workers, 30)) << ReadFile(sandbox_.HostLog());
        std::string log = ReadFile(sandbox_.HostLog());
        if (c.hostLine[0] != '\0') {
            EXPECT_EQ(LinesWith(log, c.hostLine).size(), 1u) << log;
        }
        // Each worker quit by itself, cleanly, with its plug-in told.
        EXPECT_EQ(LinesWith(log, "quitting: its host has ended").size(), workers.size()) << log;
        EXPECT_EQ(LinesWith(log, "pdfhost quit").size(), workers.size() + (c.end == End::kSigkill ? 0 : 1)) << log;
        // Nothing of the pool is left to answer.
        PoolClient client;
        EXPECT_TRUE(client.ConnectAll().empty());
        fs::remove(sandbox_.HostLog());
    }
}

TEST_F(HostPool, HostDoesNotQuitForIdlenessWhileAWorkerRunsAJob) {
    const std::string job = Job("text.pdf", "held.pdf");
    SavePause pause(sandbox_.MakeFolder("pause"), sandbox_.Root() + "/files/");
    std::unique_ptr<Activation> activation;
    {
        const auto preload = pause.ApplyEnvironment();
        activation = std::make_unique<Activation>(std::vector<std::string>{"--workers", "2", "--idle-seconds", "1"});
    }
    ASSERT_TRUE(activation->Ok()) << ReadFile(sandbox_.HostLog());
    const pid_t host = sandbox_.LoggedHosts().at(0);
    const std::vector<pid_t> workers = LoggedWorkers(ReadFile(sandbox_.HostLog()));
    ASSERT_EQ(workers.size(), 1u);
    // One conversation holds the host, so that the next one goes to the idle worker.
    DdeJobClient onHost;
    ASSERT_TRUE(onHost.Connect("control"));
    activation->Release();

    // The job is held in the middle of its save, from a thread of its own (a
    // DDE instance is its thread's); its conversation ends with the thread.
    pause.Arm();
    std::future<DWORD> answer = std::async(std::launch::async, [&job] {
        DdeJobClient onWorker;
        if (!onWorker.Connect("control")) return DWORD{0xFFFF};
        return onWorker.Execute(DdeJobClient::Command(job), 120000);
    });
    ASSERT_TRUE(pause.WaitPaused([&] {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << ReadFile(sandbox_.HostLog());
    EXPECT_EQ(pause.PausedPid(), workers[0]) << "the job did not go to the worker";
    // Three times the idle time passes while the worker is busy: the time
    // itself is what is tested here, the host's idle time running out.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::string log = ReadFile(sandbox_.HostLog());
    EXPECT_TRUE(IsRunning(host)) << log;
    EXPECT_TRUE(LinesWith(log, "quitting: idle").empty()) << log;

    pause.Release();
    EXPECT_EQ(answer.get(), static_cast<DWORD>(DDE_FACK));
    EXPECT_EQ(JobError(job), "");
    ExpectSecured(Pdf("held.pdf"));
    // Once the worker's client is gone, the pool idles and ends as a whole.
    EXPECT_TRUE(AllEnd({host}, 30)) << ReadFile(sandbox_.HostLog());
    EXPECT_TRUE(AllEnd(workers, 30)) << ReadFile(sandbox_.HostLog());
    EXPECT_EQ(LinesWith(ReadFile(sandbox_.HostLog()), "quitting: idle for 1 s").size(), 1u);
}

TEST_F(HostPool, AWorkerFinishesItsJobWhenItsHostIsKilled) {
    const std::string job = Job("images.pdf", "held.pdf");
    const std::string pdf = Pdf("held.pdf");
    const std::string original = ReadFile(pdf);
    SavePause pause(sandbox_.MakeFolder("pause"), sandbox_.Root() + "/files/");
    std::unique_ptr<Activation> activation;
    {
        const auto preload = pause.ApplyEnvironment();
        activation = std::make_unique<Activation>(std::vector<std::string>{"--workers", "2"});
    }
    ASSERT_TRUE(activation->Ok()) << ReadFile(sandbox_.HostLog());
    const pid_t host = sandbox_.LoggedHosts().at(0);
    const std::vector<pid_t> workers = LoggedWorkers(ReadFile(sandbox_.HostLog()));
    ASSERT_EQ(workers.size(), 1u);
    DdeJobClient onHost;
    ASSERT_TRUE(onHost.Connect("control"));
    // The job runs on the worker, from a thread of its own (a DDE instance is
    // its thread's), and is held in the middle of its save.
    pause.Arm();
    std::future<DWORD> answer = std::async(std::launch::async, [&job] {
        DdeJobClient onWorker;
        if (!onWorker.Connect("control")) return DWORD{0xFFFF};
        return onWorker.Execute(DdeJobClient::Command(job), 120000);
    });
    ASSERT_TRUE(pause.WaitPaused([&] {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << ReadFile(sandbox_.HostLog());
    ASSERT_EQ(pause.PausedPid(), workers[0]) << "the job did not go to the worker";
    activation->Release();
    ASSERT_EQ(::kill(host, SIGKILL), 0);
    ASSERT_TRUE(AllEnd({host}, 30));
    pause.Release();

    EXPECT_EQ(answer.get(), static_cast<DWORD>(DDE_FACK));
    EXPECT_EQ(JobError(job), "");
    ExpectSecured(pdf);
    EXPECT_NE(ReadFile(pdf), original);
    EXPECT_TRUE(AllEnd(workers, 30)) << ReadFile(sandbox_.HostLog());
    // The save left no temporary file beside the document.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(fs::path(pdf).parent_path())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::string>{pdf});
}

TEST_F(HostPool, OnlyTheActivatedHostHoldsTheClass) {
    Activation first({"--workers", "3"});
    ASSERT_TRUE(first.Ok()) << ReadFile(sandbox_.HostLog());
    const std::vector<pid_t> workers = LoggedWorkers(ReadFile(sandbox_.HostLog()));
    ASSERT_EQ(workers.size(), 2u);
    // No worker has the class's socket or locks open.
    for (pid_t worker : workers) {
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(worker) + "/fd")) {
            std::error_code error;
            std::string target = fs::read_symlink(entry.path(), error).string();
            EXPECT_EQ(target.find("/ole-"), std::string::npos) << worker << " holds " << target;
        }
    }
    first.Release();
    // A second activation reaches the same host, and starts no further pool.
    Activation second({"--workers", "3"});
    EXPECT_TRUE(second.Ok());
    std::string log = ReadFile(sandbox_.HostLog());
    EXPECT_EQ(sandbox_.LoggedHosts().size(), 1u) << log;
    EXPECT_EQ(LoggedWorkers(log), workers) << log;
}

TEST_F(HostPool, AKilledWorkerIsReplaced) {
    Activation activation({"--workers", "3"});
    ASSERT_TRUE(activation.Ok()) << ReadFile(sandbox_.HostLog());
    const std::vector<pid_t> workers = LoggedWorkers(ReadFile(sandbox_.HostLog()));
    ASSERT_EQ(workers.size(), 2u);
    ::kill(workers[0], SIGKILL);
    const std::string replaced = "pdfhost worker " + std::to_string(workers[0]) + " killed by signal 9; starting another";
    ASSERT_TRUE(WaitForText(sandbox_.HostLog(), replaced, 30)) << ReadFile(sandbox_.HostLog());
    // The new one is ready when the host says so; the pool has three servers again.
    std::vector<pid_t> now;
    WaitUntil([&] { return (now = LoggedWorkers(ReadFile(sandbox_.HostLog()))).size() >= 3; });
    ASSERT_EQ(now.size(), 3u) << ReadFile(sandbox_.HostLog());
    ASSERT_TRUE(WaitForText(sandbox_.HostLog(), "pdfhost worker " + std::to_string(now[2]) + " ready", 30))
        << ReadFile(sandbox_.HostLog());
    PoolClient client;
    std::vector<HCONV> servers = client.ConnectAll();
    ASSERT_EQ(servers.size(), 3u) << ReadFile(sandbox_.HostLog());
    std::string job = Job("text.pdf", "after.pdf");
    for (HCONV server : servers) EXPECT_EQ(client.Execute(server, job), static_cast<DWORD>(DDE_FACK));
    EXPECT_EQ(Running(now), (std::vector<pid_t>{now[1], now[2]}));
}

TEST_F(HostPool, WorkersRunTheHostsExecutableWithItsPluginsAndSettings) {
    // Started by hand, from another folder than the plug-ins' usual one.
    const std::string plugins = sandbox_.MakeFolder("plugins");
    fs::copy_file(PluginsFolder() + "/Norvastel.api", plugins + "/Norvastel.api");
    const pid_t host = sandbox_.StartHost({"--workers", "3", "--plugins", plugins, "--no-about-menu"});
    const std::string log = sandbox_.Root() + "/host-0.log";
    ASSERT_TRUE(WaitForText(log, "2 of 2 worker host(s) ready", 30)) << ReadFile(log);
    const std::vector<pid_t> workers = LoggedWorkers(ReadFile(log));
    ASSERT_EQ(workers.size(), 2u) << ReadFile(log);
    const std::string exe = fs::read_symlink("/proc/" + std::to_string(host) + "/exe");
    for (pid_t worker : workers) {
        SCOPED_TRACE("worker " + std::to_string(worker));
        const std::string prefix = "pdfhost[" + std::to_string(worker) + "]: ";
        std::string text = ReadFile(log);
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(worker) + "/exe"), exe);
        EXPECT_NE(text.find(prefix + "pdfhost worker started for host " + std::to_string(host) + ", plug-ins folder " +
                            plugins + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(prefix + "plug-in Norvastel.api initialised"), std::string::npos) << text;
        EXPECT_TRUE(LinesWith(text, prefix + "menu \"AboutExtensions\"").empty()) << text;
    }
    // The jobs of every server are real.
    PoolClient client;
    std::vector<HCONV> servers = client.ConnectAll();
    ASSERT_EQ(servers.size(), 3u);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        std::string name = "by-hand-" + std::to_string(i) + ".pdf";
        EXPECT_EQ(client.Execute(servers[i], Job("images.pdf", name)), static_cast<DWORD>(DDE_FACK)) << name;
        ExpectSecured(Pdf(name));
    }
    EXPECT_EQ(sandbox_.StopHost(host), 0);
    EXPECT_TRUE(AllEnd(workers, 30)) << ReadFile(log);
}

// A frame of the local channel, empty, as a peer of another protocol version sends it.
void SendAsVersion(int fd, uint16_t version) {
    unsigned char packet[8] = {};
    const uint32_t mark = 0x5049564E;
    std::memcpy(packet, &mark, 4);
    std::memcpy(packet + 4, &version, 2);
    ASSERT_EQ(::send(fd, packet, sizeof packet, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof packet));
}

// The test plays a worker's host: the worker speaks the local channel on its
// link, and it quits, saying why, when its host speaks another version.
TEST(HostPoolLink, AWorkerSpeaksTheChannelAndRefusesAHostOfAnotherVersion) {
    Sandbox sandbox;
    int link[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link), 0);
    const std::string log = sandbox.Root() + "/worker.log";
    std::vector<std::string> args{PdfHost(), "--worker-of", "3", "--plugins", PluginsFolder()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const pid_t worker = ::fork();
    ASSERT_GE(worker, 0);
    if (worker == 0) {
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::dup2(link[1], 3) < 0)
            ::_exit(127);
        ::syscall(SYS_close_range, 4, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(link[1]);
    ::fcntl(link[0], F_SETFL, O_NONBLOCK);

    platform::ipc::Packet packet;
    platform::ipc::Received received = platform::ipc::Received::kNothing;
    EXPECT_TRUE(WaitUntil([&] {
        received = platform::ipc::Receive(link[0], &packet);
        return received != platform::ipc::Received::kNothing;
    }));
    EXPECT_EQ(received, platform::ipc::Received::kMessage) << ReadFile(log);
    if (received == platform::ipc::Received::kMessage) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.payload), packet.size), "R");
    }

    SendAsVersion(link[0], platform::ipc::kProtocolVersion + 1);
    const int status = WaitFor(worker, 60);
    if (status < 0) {
        ::kill(worker, SIGKILL);
        WaitFor(worker, 60);
    }
    EXPECT_EQ(status, 0) << ReadFile(log);
    EXPECT_EQ(LinesWith(ReadFile(log), "quitting: its host speaks another version: the peer speaks protocol version " +
                                           std::to_string(platform::ipc::kProtocolVersion + 1) +
                                           ", this side version " +
                                           std::to_string(platform::ipc::kProtocolVersion))
                  .size(),
              1u)
        << ReadFile(log);
    // The worker's answer: an empty message of its own version, so that the host learns why.
    EXPECT_EQ(platform::ipc::Receive(link[0], &packet), platform::ipc::Received::kMessage);
    EXPECT_EQ(packet.size, 0u);
    ::close(link[0]);
}

TEST(HostPoolOptions, WorkersOutsideOneToSixteenAreRefused) {
    Sandbox sandbox;
    for (const char* value : {"0", "17", "-1", "two", "", "3x", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("--workers \"") + value + "\"");
        ProgramResult run = RunProgram({PdfHost(), "--workers", value, "--plugins", PluginsFolder()}, 60);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(std::string("pdfhost: --workers wants a number of hosts from 1 to 16, not \"") + value +
                               "\""),
                  std::string::npos)
            << run.err;
    }
    ProgramResult missing = RunProgram({PdfHost(), "--workers"}, 60);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--workers needs a value"), std::string::npos) << missing.err;
    EXPECT_TRUE(sandbox.LoggedHosts().empty());
}

}  // namespace

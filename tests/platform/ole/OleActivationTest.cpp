// Starting a local server by its ProgID, as the driver starts the PDF host,
// and the server side that such a host uses.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "OleTestEnv.h"
#include "support/Deadline.h"

using testsupport::WaitUntil;
#include "ole/Automation.h"
#include "ole/ClassEndpoint.h"
#include "ole/ClassRegistry.h"
#include "ole/OleConstants.h"

namespace {

using Clock = std::chrono::steady_clock;

// The same ProgID twice: wide for the lookup through the API, narrow for registering the server.
// The two must stay equal.
constexpr const wchar_t* kProgIdW = L"Norvastel.OleTest";
constexpr const char* kProgId = "Norvastel.OleTest";

// Based on the steady clock, so setting the system time cannot disturb the time limits checked
// below.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Holds what the activation tests share: initialising OLE, the start sequence and access to the
// automation interface. The server's side is observed through the log that OleTestEnv reads.
class OleActivation : public OleTestEnv {
protected:
    void TearDown() override {
        // Closes OLE before the base class clears up. The flag keeps the calls balanced, so a test
        // that uninitialises by itself must clear it.
        if (initialized_) OleUninitialize();
        OleTestEnv::TearDown();
    }

    void Initialize() {
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        initialized_ = true;
    }

    // The driver's sequence: ProgID, instance, running state.
    HRESULT Start(IUnknown** unknown) {
        // Stops at the first step that fails. After success the caller owns one reference and has
        // to release it.
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(kProgIdW, &clsid);
        if (FAILED(hr)) return hr;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(unknown));
        if (FAILED(hr)) return hr;
        return OleRun(*unknown);
    }

    // QueryInterface adds a reference, so each call of this needs a Release of its own, on the
    // result or on the object it came from.
    static IAutomationCall* Automation(IUnknown* unknown) {
        IAutomationCall* call = nullptr;
        EXPECT_EQ(unknown->QueryInterface(IID_IAutomationCall, reinterpret_cast<void**>(&call)), S_OK);
        return call;
    }

    bool initialized_ = false;
};

TEST_F(OleActivation, UnknownOrMalformedProgIdFailsAndStartsNothing) {
    Initialize();
    RegisterTestServer(kProgId, "serve");
    // Besides an unregistered name these are an empty one, paths, a letter outside ASCII and a
    // leading dot. All must give the same error, and none may reach the registered server.
    const wchar_t* names[] = {L"Norvastel.NotRegistered", L"", L"../data/ole/classes/norvastel.oletest",
                              L"Norvastel/OleTest", L"Norvastel.Ol\u00e9Test", L".norvastel.oletest"};
    for (const wchar_t* name : names) {
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(name, &clsid);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(hr, CO_E_CLASSSTRING);
    }
    CLSID unregistered = clsid_;
    // Flipping one bit gives a well-formed class id that is not the registered one.
    unregistered.Data1 ^= 1;
    IUnknown* unknown = nullptr;
    EXPECT_EQ(CoCreateInstance(unregistered, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(OleActivation, CallsBeforeOleInitializeFailAndStartNothing) {
    RegisterTestServer(kProgId, "serve");
    IUnknown* unknown = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid_, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              CO_E_NOTINITIALIZED);
    // Balanced initialisation: after the last OleUninitialize it fails again.
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    // S_FALSE is still a success and counts as an initialisation, so two OleUninitialize calls
    // must follow.
    ASSERT_EQ(OleInitialize(nullptr), S_FALSE);
    OleUninitialize();
    OleUninitialize();
    EXPECT_EQ(CoCreateInstance(clsid_, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(OleActivation, RegisteredServerStartsWithEmbeddingAndTheObjectWorks) {
    Initialize();
    RegisterTestServer(kProgId, "serve");
    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), S_OK);
    ASSERT_NE(unknown, nullptr);

    std::vector<std::string> starts = LogLines("start ");
    ASSERT_EQ(starts.size(), 1u);
    // Only the end of the line is compared, because what comes before the mode differs from run to
    // run.
    std::string expectedTail = " serve " + clsidText_ + " -Embedding";
    EXPECT_EQ(starts[0].substr(starts[0].size() - expectedTail.size()), expectedTail) << starts[0];

    IAutomationCall* object = Automation(unknown);
    ASSERT_NE(object, nullptr);
    // The log line awaited below shows that this call does reach the server; the failure code is
    // its result.
    EXPECT_EQ(object->Call("Echo", "a text with spaces"), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(object->Call("Ping", nullptr), S_OK);
    EXPECT_EQ(object->Call("Fail", ""), E_FAIL);
    EXPECT_EQ(object->Call("Throw", ""), E_FAIL);  // the server survives its handler's exception
    EXPECT_EQ(object->Call("ClientCount", ""), 1);
    EXPECT_TRUE(WaitForLogLine("call Echo a text with spaces"));

    void* other = nullptr;
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, &other), S_OK);
    // Asking for IUnknown has to give the same pointer each time: that is how COM tells whether
    // two interfaces belong to one object.
    EXPECT_EQ(other, static_cast<void*>(unknown));
    // One changed byte makes an interface id the object does not know; the out pointer must then
    // be set to null.
    IID unknownIid = IID_IAutomationCall;
    unknownIid.Data4[7] ^= 0xFF;
    EXPECT_EQ(unknown->QueryInterface(unknownIid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // Three references are held by now: from Start, from Automation and from the query for
    // IUnknown into other. So the releases return 2, 1 and 0, and with the last one the server
    // loses its client.
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_TRUE(WaitForLogLine("last-client-gone"));
    EXPECT_TRUE(WaitForLogLine("quit"));
}

TEST_F(OleActivation, StartedServerIsDetachedFromTheClient) {
    Initialize();
    RegisterTestServer(kProgId, "serve");
    // A descriptor of ours that any child would inherit: the server must not have it.
    std::string marker = root_ + "/inherited-marker";
    // Opened without O_CLOEXEC on purpose, so it would survive an exec unless the start closes it.
    int inheritable = ::open(marker.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(inheritable, 0);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), S_OK);
    std::vector<int> pids = StartedPids();
    ASSERT_EQ(pids.size(), 1u);
    pid_t server = pids[0];

    // A session and process group of its own keep signals from the client's terminal away from the
    // server.
    EXPECT_NE(::getsid(server), ::getsid(0));
    EXPECT_NE(::getpgid(server), ::getpgid(0));
    std::string fdDir = "/proc/" + std::to_string(server) + "/fd";
    for (int fd = 0; fd < 3; ++fd)
        EXPECT_EQ(std::filesystem::read_symlink(fdDir + "/" + std::to_string(fd)).string(), "/dev/null");
    for (const auto& entry : std::filesystem::directory_iterator(fdDir)) {
        // With an error code the read does not throw if a descriptor is closed while the folder is
        // being listed; the target is then empty.
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        EXPECT_NE(target, marker);
        EXPECT_EQ(target.find("pipe:"), std::string::npos) << "ready pipe left open";
    }
    // A working folder of "/" keeps the server from holding the client's folder in use.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(server) + "/cwd").string(), "/");
    ::close(inheritable);
    unknown->Release();
}

TEST_F(OleActivation, SecondActivationReusesTheRunningServer) {
    Initialize();
    RegisterTestServer(kProgId, "serve");
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(Start(&first), S_OK);
    ASSERT_EQ(Start(&second), S_OK);
    std::string output;
    EXPECT_EQ(WaitClient(SpawnClient(kProgId, 0), &output), 0) << output;

    EXPECT_EQ(LogLines("start ").size(), 1u);
    IAutomationCall* object = Automation(second);
    // The other client process has exited; the server sees its connection
    // close a moment later.
    HRESULT count = 0;
    // The value is stored inside the condition, so the check after it reports the last count seen
    // if the wait runs out. Two remain because first and second count separately, although both
    // belong to this process.
    WaitUntil([&] { return (count = object->Call("ClientCount", "")) == 2; });
    EXPECT_EQ(count, 2);
    object->Release();
    first->Release();
    second->Release();
}

TEST_F(OleActivation, ConcurrentActivationsFromTwoProcessesGiveOneServer) {
    // The server takes a while to get ready, so both clients find none running.
    RegisterTestServer(kProgId, "slow");
    std::vector<int> clients;
    // All four are started before any is waited for, so their activations overlap; a single
    // "start" line shows that they shared one server.
    for (int i = 0; i < 4; ++i) clients.push_back(SpawnClient(kProgId, 200));
    for (int pid : clients) {
        std::string output;
        EXPECT_EQ(WaitClient(pid, &output), 0) << output;
        EXPECT_EQ(output, "ok\n");
    }
    EXPECT_EQ(LogLines("start ").size(), 1u);
}

struct FailedStartCase {
    const char* mode;
    const char* what;
};

// GoogleTest finds this function by its name and prints the parameter with it when a case fails.
void PrintTo(const FailedStartCase& c, std::ostream* out) { *out << c.mode << " (" << c.what << ")"; }

class OleFailedStart : public OleActivation, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(OleFailedStart, FailsWithinTheBound) {
    Initialize();
    RegisterTestServer(kProgId, GetParam().mode);
    Clock::time_point begin = Clock::now();
    IUnknown* unknown = nullptr;
    // Each mode must give the same error, whether the server dies before it is ready or after.
    EXPECT_EQ(Start(&unknown), CO_E_SERVER_EXEC_FAILURE) << GetParam().what;
    EXPECT_EQ(unknown, nullptr);
    // The extra three seconds allow for a slow machine; the start itself is bounded by the
    // constant.
    EXPECT_LT(ElapsedMs(begin), platform::kServerStartTimeoutMs + 3000) << GetParam().what;
    // The second round of the activation may have started it once more, no more.
    EXPECT_GE(LogLines("start ").size(), 1u);
    EXPECT_LE(LogLines("start ").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Servers, OleFailedStart,
                         ::testing::Values(FailedStartCase{"crash", "killed before it is ready"},
                                           FailedStartCase{"exit", "exits before it is ready"},
                                           FailedStartCase{"vanish", "ready, then gone before the handshake"}),
                         [](const ::testing::TestParamInfo<FailedStartCase>& param) {
                             // The mode becomes part of the test's name, where GoogleTest allows
                             // only letters, digits and underscores. A mode such as "vanish-once"
                             // could not be used here.
                             return std::string(param.param.mode);
                         });

TEST_F(OleActivation, ServerThatNeverGetsReadyFailsWithinTheBoundAndIsNotLeftRunning) {
    Initialize();
    RegisterTestServer(kProgId, "hang");
    Clock::time_point started = Clock::now();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), CO_E_SERVER_EXEC_FAILURE);
    // The lower limit shows that the full wait was used and the server not given up early; 100 ms
    // are allowed for rounding.
    EXPECT_GE(ElapsedMs(started), platform::kServerStartTimeoutMs - 100);
    EXPECT_LT(ElapsedMs(started), platform::kServerStartTimeoutMs + 3000);
    // Hung once: no second start for a server that did not answer at all.
    std::vector<int> pids = StartedPids();
    ASSERT_EQ(pids.size(), 1u);
    WaitUntil(
        [&] {
            ::waitpid(pids[0], nullptr, WNOHANG);
            // Signal 0 only asks whether the process exists. A dead child not yet waited for still
            // exists in that sense, so waitpid is called first to collect it if it is ours.
            return ::kill(pids[0], 0) != 0;
        },
        std::chrono::seconds(10));
    EXPECT_NE(::kill(pids[0], 0), 0) << "the hung server is still there";
}

TEST_F(OleActivation, MissingServerProgramFailsAndStartsNothing) {
    Initialize();
    CLSID clsid = clsid_;
    // Registration accepts a path to a program that does not exist; the failure appears only when
    // it is started.
    ASSERT_TRUE(platform::ClassRegistry::Register(kProgId, clsid, root_ + "/no-such-server"));
    IUnknown* unknown = nullptr;
    EXPECT_EQ(Start(&unknown), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(OleActivation, ServerGoneDuringTheHandshakeIsStartedOnceMore) {
    Initialize();
    RegisterTestServer(kProgId, "vanish-once");
    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), S_OK);
    // Two starts and one "vanish" line: the first server was lost in the handshake and the second
    // one served, while the caller saw only S_OK.
    EXPECT_EQ(LogLines("start ").size(), 2u);
    EXPECT_EQ(LogLines("vanish").size(), 1u);
    unknown->Release();
}

TEST_F(OleActivation, ServerLearnsThatTheLastClientProcessExited) {
    RegisterTestServer(kProgId, "serve");
    // The second client holds its object until released, so it is there
    // before the first comes and after the first has gone.
    int second = SpawnHeldClient(kProgId);
    ASSERT_TRUE(WaitUntil([&] { return ClientOutput(second) == "ok\n"; })) << ClientOutput(second);
    int first = SpawnClient(kProgId, 0);
    EXPECT_EQ(WaitClient(first), 0);
    // The server has seen the first one go once its count is down to the
    // second and this process; one client process is still there.
    Initialize();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), S_OK);
    IAutomationCall* object = Automation(unknown);
    // The two are the held client and this process, so the first client has been counted out.
    EXPECT_TRUE(WaitUntil([&] { return object->Call("ClientCount", "") == 2; }));
    EXPECT_TRUE(LogLines("last-client-gone").empty());
    object->Release();
    unknown->Release();
    // Ends this process's own connection, which leaves the held client as the last one.
    OleUninitialize();
    initialized_ = false;
    ReleaseClient(second);
    EXPECT_EQ(WaitClient(second), 0);
    EXPECT_TRUE(WaitForLogLine("last-client-gone"));
    EXPECT_TRUE(WaitForLogLine("quit"));
    EXPECT_EQ(LogLines("start ").size(), 1u);
}

TEST_F(OleActivation, ClientsRacingWithTheServersIdleQuitAllGetTheObject) {
    RegisterTestServer(kProgId, "serve");
    // The server quits 300 ms after its last client: each client comes around
    // that moment, so some meet a server that is just closing its endpoint.
    for (int i = 0; i < 12; ++i) {
        std::string output;
        EXPECT_EQ(WaitClient(SpawnClient(kProgId, 0), &output), 0) << output;
        // The pauses run from 240 ms to 350 ms in steps of 10 and so fall on both sides of the
        // server's 300 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(240 + 10 * i));
    }
}

TEST_F(OleActivation, LastOleUninitializeReleasesTheConnection) {
    Initialize();
    RegisterTestServer(kProgId, "serve");
    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), S_OK);
    OleUninitialize();
    initialized_ = false;
    EXPECT_TRUE(WaitForLogLine("last-client-gone"));
    IAutomationCall* object = Automation(unknown);
    // The object outlives its connection: calls fail with an error, but the pointers stay valid
    // and still have to be released.
    EXPECT_EQ(object->Call("Ping", ""), RPC_E_DISCONNECTED);
    object->Release();
    unknown->Release();
}

TEST_F(OleActivation, ActivationAfterTheServerQuitStartsANewOne) {
    Initialize();
    RegisterTestServer(kProgId, "serve");
    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), S_OK);
    unknown->Release();
    ASSERT_TRUE(WaitForLogLine("quit"));
    // A server that quits in order removes its socket file, unlike the killed one imitated further
    // down.
    EXPECT_FALSE(std::filesystem::exists(platform::ClassEndpoint::SocketPath(clsid_)));

    ASSERT_EQ(Start(&unknown), S_OK);
    EXPECT_EQ(Automation(unknown)->Call("Ping", ""), S_OK);
    EXPECT_EQ(LogLines("start ").size(), 2u);
    // Two releases: one for the reference from Start, one for the reference from Automation above,
    // whose pointer was not kept.
    unknown->Release();
    unknown->Release();
}

TEST_F(OleActivation, StaleEndpointOfACrashedServerIsReplaced) {
    Initialize();
    RegisterTestServer(kProgId, "serve");
    // What a killed server leaves: a socket file that nobody listens on.
    std::string path = platform::ClassEndpoint::SocketPath(clsid_);
    ASSERT_FALSE(path.empty());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // bind creates the socket file, and closing the descriptor does not remove it. Without a
    // listen, connecting to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), S_OK);
    EXPECT_EQ(Automation(unknown)->Call("Ping", ""), S_OK);
    unknown->Release();
    unknown->Release();
}

TEST_F(OleActivation, MalformedMessageDropsOnlyThatConnection) {
    Initialize();
    RegisterTestServer(kProgId, "serve");
    IUnknown* unknown = nullptr;
    ASSERT_EQ(Start(&unknown), S_OK);

    int raw = platform::ClassEndpoint::Connect(platform::ClassEndpoint::SocketPath(clsid_));
    ASSERT_GE(raw, 0);
    // The same five bytes that the channel test sends as malformed: too few for a packet's header.
    const unsigned char oversized[] = {0xFF, 0xFF, 0xFF, 0x7F, 'C'};
    // MSG_NOSIGNAL turns a connection already closed by the server into an error of send, not a
    // SIGPIPE that would end the test program.
    ASSERT_EQ(::send(raw, oversized, sizeof oversized, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof oversized));
    char byte = 0;
    EXPECT_EQ(::recv(raw, &byte, 1, 0), 0);  // closed by the server
    ::close(raw);

    // The connection opened earlier must still work, which shows that the server dropped the bad
    // one and kept running.
    EXPECT_EQ(Automation(unknown)->Call("Ping", ""), S_OK);
    unknown->Release();
    unknown->Release();
}

}  // namespace

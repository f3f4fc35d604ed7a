// Activation while a server of the class lives but cannot take the client at
// once (busy with another client's work, or quitting): the client waits for
// it and never starts a second server beside it; a console is told about a
// long wait. And what a started server does not inherit from its client.
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "OleTestEnv.h"
#include "ole/Automation.h"
#include "ole/OleConstants.h"
#include "support/FileText.h"
#include "support/TerminalProgram.h"

namespace {

constexpr const wchar_t* kProgIdW = L"Norvastel.OleBusyTest";
constexpr const char* kProgId = "Norvastel.OleBusyTest";

class OleBusyServer : public OleTestEnv {
protected:
    void TearDown() override {
        if (initialized_) OleUninitialize();
        OleTestEnv::TearDown();
    }

    // The driver's activation, from this process; the object's automation interface.
    IAutomationCall* Activate() {
        if (!initialized_) {
            EXPECT_EQ(OleInitialize(nullptr), S_OK);
            initialized_ = true;
        }
        CLSID clsid{};
        IUnknown* unknown = nullptr;
        IAutomationCall* call = nullptr;
        HRESULT hr = CLSIDFromProgID(kProgIdW, &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IAutomationCall, reinterpret_cast<void**>(&call));
        if (unknown != nullptr) unknown->Release();
        EXPECT_EQ(hr, S_OK) << HrText(hr);
        return call;
    }

    // The position of the first log line equal to line, or -1.
    int LogIndex(const std::string& line, int from = 0) const {
        std::vector<std::string> lines = LogLines();
        for (int i = from; i < static_cast<int>(lines.size()); ++i)
            if (lines[i] == line) return i;
        return -1;
    }

    bool initialized_ = false;
};

int Count(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

TEST_F(OleBusyServer, ClientsWaitForTheBusyServerAndNoSecondOneStarts) {
    RegisterTestServer(kProgId, "serve");
    IAutomationCall* object = Activate();
    ASSERT_NE(object, nullptr);
    // Longer than a client would wait for the handshake both before and under
    // the activation lock: a client that took the silence for "no server"
    // would have started a second one by then.
    const std::string busyMs = std::to_string(2 * platform::kHandshakeTimeoutMs + 1500);
    HRESULT busy = E_FAIL;
    std::thread job([&] { busy = object->Call("Busy", busyMs.c_str()); });
    ASSERT_TRUE(WaitForLogLine("call Busy " + busyMs));

    testsupport::TerminalProgram onConsole({TestClientPath(), kProgId, "0"});
    int redirected = SpawnClient(kProgId, 0);
    int consoleStatus = onConsole.Wait(120);
    std::string redirectedOutput;
    int redirectedStatus = WaitClient(redirected, &redirectedOutput);
    job.join();

    EXPECT_EQ(busy, S_OK);
    EXPECT_EQ(consoleStatus, 0) << onConsole.Output();
    EXPECT_EQ(redirectedStatus, 0) << redirectedOutput;
    EXPECT_EQ(LogLines("start ").size(), 1u);
    // Both were served by the one server, once its job was over.
    int over = LogIndex("not busy");
    ASSERT_GE(over, 0);
    EXPECT_GE(LogIndex("call Ping ", over), 0);
    EXPECT_EQ(LogLines("call Ping ").size(), 2u);
    // The console is told once in a wait of this length; a redirected
    // standard error (a driver's log) is not.
    EXPECT_EQ(Count(onConsole.Output(), platform::kBusyServerNote), 1) << onConsole.Output();
    EXPECT_EQ(redirectedOutput, "ok\n");
    object->Release();
}

TEST_F(OleBusyServer, ServerThatIsQuittingIsWaitedForBeforeTheNextOneStarts) {
    RegisterTestServer(kProgId, "linger");
    std::string output;
    ASSERT_EQ(WaitClient(SpawnClient(kProgId, 0), &output), 0) << output;
    // Its endpoint is gone, but it still lives for a while.
    ASSERT_TRUE(WaitForLogLine("lingering"));

    IAutomationCall* object = Activate();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Call("Ping", ""), S_OK);
    std::vector<std::string> starts = LogLines("start ");
    ASSERT_EQ(starts.size(), 2u);
    int quit = LogIndex("quit");
    ASSERT_GE(quit, 0);
    EXPECT_GE(LogIndex(starts[1], quit), 0) << "the second server started beside the first";
    EXPECT_TRUE(LogLines("register-failed").empty());
    object->Release();
}

// Soft and hard limit of a process, as /proc shows them ("unlimited" or a number).
std::pair<std::string, std::string> ProcessLimit(int pid, const std::string& name) {
    for (const std::string& line : testsupport::Lines(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/limits"))) {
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

TEST_F(OleBusyServer, StartedServerHasItsSoftLimitsRaisedButTheCoreSizeKept) {
    RegisterTestServer(kProgId, "serve");
    struct Case {
        __rlimit_resource resource;
        const char* shown;  // its name in /proc/<pid>/limits
        rlim_t lowered;
        bool raised;
    };
    const Case cases[] = {
        {RLIMIT_FSIZE, "Max file size", 64 * 1024, true},
        {RLIMIT_NOFILE, "Max open files", 64, true},
        {RLIMIT_CPU, "Max cpu time", 3600, true},
        // A server holds passwords: a client that forbids core files forbids them for it.
        {RLIMIT_CORE, "Max core file size", 0, false},
    };
    std::vector<rlimit> saved;
    std::vector<const Case*> tried;
    for (const Case& c : cases) {
        rlimit limit{};
        ASSERT_EQ(::getrlimit(c.resource, &limit), 0);
        saved.push_back(limit);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= c.lowered) continue;  // cannot be lowered below it
        rlimit lowered{c.lowered, limit.rlim_max};
        ASSERT_EQ(::setrlimit(c.resource, &lowered), 0) << c.shown;
        tried.push_back(&c);
    }
    IAutomationCall* object = Activate();
    for (size_t i = 0; i < std::size(cases); ++i) ::setrlimit(cases[i].resource, &saved[i]);
    ASSERT_NE(object, nullptr);
    ASSERT_FALSE(tried.empty()) << "no limit of this process can be lowered";

    std::vector<int> pids = StartedPids();
    ASSERT_EQ(pids.size(), 1u);
    for (const Case* c : tried) {
        SCOPED_TRACE(c->shown);
        auto [soft, hard] = ProcessLimit(pids[0], c->shown);
        ASSERT_FALSE(hard.empty());
        if (c->raised)
            EXPECT_EQ(soft, hard);
        else
            EXPECT_EQ(soft, std::to_string(c->lowered));
    }
    object->Release();
}

}  // namespace

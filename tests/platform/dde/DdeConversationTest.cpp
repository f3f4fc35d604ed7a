// A DDE client in the test process talks to a server in a child process.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "DdeTestServer.h"
#include "Win32Api.h"
#include "loop/EventLoop.h"

namespace {

// Runs synchronous DDE calls from a client instance against a child process and checks three
// things: the returned handle, the error from DdeGetLastError and the text the server writes to
// its record file. Connect and Execute wrap the client calls, and the command or topic text
// selects what the server does, for instance refuse, sleep or exit. Reading the last error resets
// it, so it has to be read right after the call it belongs to. The outcomes come from return
// values, so the client's callback has nothing to do.
HDDEDATA CALLBACK IgnoreEverything(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

class DdeConversation : public ::testing::Test {
public:
    // Done in the constructor, so the private environment is in force before SetUp makes the DDE
    // instance and before a test starts its server.
    DdeConversation() { runtime_.Apply(); }

protected:
    void SetUp() override {
        record_ = runtime_.Root() + "/record.txt";
        ASSERT_EQ(DdeInitializeA(&client_, IgnoreEverything, APPCMD_CLIENTONLY, 0), (UINT)DMLERR_NO_ERROR);
    }
    void TearDown() override { DdeUninitialize(client_); }

    HCONV Connect(const char* service, const char* topic) {
        HSZ serviceName = DdeCreateStringHandleA(client_, service, CP_WINANSI);
        HSZ topicName = DdeCreateStringHandleA(client_, topic, CP_WINANSI);
        HCONV conversation = DdeConnect(client_, serviceName, topicName, nullptr);
        // The name handles are needed only for the connect itself; freeing them here leaves the
        // caller with just the conversation to end.
        DdeFreeStringHandle(client_, serviceName);
        DdeFreeStringHandle(client_, topicName);
        return conversation;
    }

    // The command goes out with its NUL, so the byte count is one more than the text length. A
    // caller that does not need the status flags leaves result null.
    HDDEDATA Execute(HCONV conversation, const std::string& command, DWORD timeout, DWORD* result = nullptr) {
        return DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char*>(command.c_str())),
                                    static_cast<DWORD>(command.size() + 1), conversation, nullptr, 0,
                                    XTYP_EXECUTE, timeout, result);
    }

    testsupport::PrivateEnvironment runtime_{"nv-dde-test-"};
    std::string record_;
    DWORD client_ = 0;
    // Members are destroyed in reverse order, so the server process object goes before the private
    // environment it was started in.
    testsupport::ServerProcess server_;
};

TEST_F(DdeConversation, ConnectToAnUnregisteredServiceFails) {
    // No server has been started, so there is no one to answer under this name.
    EXPECT_EQ(Connect("Norvastel", "control"), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NO_ERROR);  // read and reset
}

TEST_F(DdeConversation, ConnectRefusedByTheServerFailsAndLeavesNoConversation) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    EXPECT_EQ(Connect("Norvastel", "refused"), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NO_CONV_ESTABLISHED);
    // The record proves that the server was asked and said no itself. With no "disconnect" line
    // after it, no conversation was ever opened on its side.
    EXPECT_EQ(testsupport::ReadFile(record_), "connect Norvastel refused\n");
}

TEST_F(DdeConversation, AnyTopicIsOfferedToTheServerAndServiceNamesIgnoreCase) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    const char* topics[] = {"control", "System", "any other topic"};
    for (const char* topic : topics) {
        HCONV conversation = Connect("NORVASTEL", topic);
        EXPECT_NE(conversation, nullptr) << topic;
        EXPECT_TRUE(DdeDisconnect(conversation));
    }
    // The server's string handle of the service keeps the text it registered.
    std::string record = testsupport::ReadFile(record_);
    // Each line is searched for by itself, because the disconnects between the connects are
    // recorded too.
    EXPECT_NE(record.find("connect Norvastel control\n"), std::string::npos) << record;
    EXPECT_NE(record.find("connect Norvastel System\n"), std::string::npos) << record;
    EXPECT_NE(record.find("connect Norvastel any other topic\n"), std::string::npos) << record;
}

TEST_F(DdeConversation, ExecuteOutcomes) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);

    struct Case {
        const char* command;
        bool acknowledged;
        UINT error;
        DWORD flags;
    } cases[] = {
        {"[norvastel(\"/tmp/job.tmp\")]", true, DMLERR_NO_ERROR, DDE_FACK},
        {"refuse", false, DMLERR_NOTPROCESSED, 0},
        {"busy", false, DMLERR_BUSY, DDE_FBUSY},
    };
    for (const Case& c : cases) {
        // The odd starting value shows that the flags are written on a refusal as well, where the
        // expected result is 0.
        DWORD flags = 0xDEAD;
        HDDEDATA answer = Execute(conversation, c.command, 5000, &flags);
        EXPECT_EQ(answer != nullptr, c.acknowledged) << c.command;
        // This read also clears the error, so the next case cannot pass on a value left by this
        // one.
        EXPECT_EQ(DdeGetLastError(client_), c.error) << c.command;
        EXPECT_EQ(flags, c.flags) << c.command;
    }
    DdeDisconnect(conversation);
}

TEST_F(DdeConversation, TheCommandArrivesWithItsNul) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);
    std::string command(40, 'x');
    ASSERT_NE(Execute(conversation, command, 5000), nullptr);
    // 40 characters and the NUL make the 41 bytes that the server reports.
    EXPECT_NE(testsupport::ReadFile(record_).find("execute 41 nul " + command + "\n"), std::string::npos);
    DdeDisconnect(conversation);
}

TEST_F(DdeConversation, ATimedOutExecuteDropsTheLateAnswerAndTheNextOneWorks) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);
    // The client gives up after 100 ms while the server sleeps on for about 500 ms more, so the
    // acknowledgement arrives when another transaction is already waiting.
    EXPECT_EQ(Execute(conversation, "sleep 600", 100), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_EXECACKTIMEOUT);
    // The refusal of the second command must not be confused with the late
    // acknowledgement of the first.
    EXPECT_EQ(Execute(conversation, "refuse", 5000), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NOTPROCESSED);
    // After a time-out and a refusal, a plain acknowledgement shows that answers and commands are
    // still paired correctly.
    EXPECT_NE(Execute(conversation, "ok", 5000), nullptr);
    DdeDisconnect(conversation);
}

TEST_F(DdeConversation, ServerThatDiesDuringAnExecute) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(Execute(conversation, "exit", 5000), nullptr);
    // The transaction under way reports the server's death; the ones after it report that there is
    // no conversation.
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_SERVER_DIED);
    // The conversation is over: later transactions fail at once.
    EXPECT_EQ(Execute(conversation, "ok", 5000), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NO_CONV_ESTABLISHED);
    // The handle outlives its server and still has to be given back by the client.
    EXPECT_TRUE(DdeDisconnect(conversation));
}

TEST_F(DdeConversation, ServerKilledBetweenTransactions) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);
    // The client does not turn its loop between the kill and the next call, so it is the
    // transaction itself that finds the server gone. The error is the same as for a death during
    // an execute.
    server_.Kill();
    EXPECT_EQ(Execute(conversation, "ok", 5000), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_SERVER_DIED);
    DdeDisconnect(conversation);
}

TEST_F(DdeConversation, RequestAndPokeAnsweredZeroAreRefused) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);
    HSZ item = DdeCreateStringHandleA(client_, "status", CP_WINANSI);
    BYTE value[] = "1";
    for (UINT type : {(UINT)XTYP_REQUEST, (UINT)XTYP_POKE}) {
        EXPECT_EQ(DdeClientTransaction(value, sizeof value, conversation, item, 1, type, 5000, nullptr),
                  nullptr);
        EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NOTPROCESSED);
    }
    // The whole record is compared: each transaction reached the server once and in order, and the
    // conversation is still open, so there is no "disconnect" line yet.
    EXPECT_EQ(testsupport::ReadFile(record_), "connect Norvastel control\nrequest status\npoke status\n");
    DdeFreeStringHandle(client_, item);
    DdeDisconnect(conversation);
}

TEST_F(DdeConversation, TheThreadsEventLoopTurnsWhileTheClientWaits) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The byte is in the pipe before the wait begins, so the watch is ready at the loop's first
    // turn.
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    bool served = false;
    auto& loop = platform::EventLoop::ForThisThread();
    // The callback removes its own watch, so it runs once and does not block on an empty pipe at a
    // later turn. It holds references to locals of this test and must not stay registered beyond
    // it.
    loop.AddWatch(pipeFds[0], POLLIN, [&](int fd, short) {
        char byte;
        served = ::read(fd, &byte, 1) == 1;
        loop.RemoveWatch(fd);
    });
    EXPECT_NE(Execute(conversation, "sleep 200", 5000), nullptr);
    // The test never turns the loop itself, so only the wait inside Execute can have set this.
    EXPECT_TRUE(served);
    // Needed for the case where the callback never ran: the watch has to be gone before its
    // descriptor is closed.
    loop.RemoveWatch(pipeFds[0]);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    DdeDisconnect(conversation);
}

TEST_F(DdeConversation, ABusyServerAnswersANewConnectWhenItIsFree) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV first = Connect("Norvastel", "control");
    ASSERT_NE(first, nullptr);
    // The time-out of 50 ms leaves the server asleep for about 450 ms more, so the next Connect
    // has to wait for it rather than fail.
    EXPECT_EQ(Execute(first, "sleep 500", 50), nullptr);  // the server is still busy with it
    HCONV second = Connect("Norvastel", "control");
    EXPECT_NE(second, nullptr);
    EXPECT_NE(Execute(second, "ok", 5000), nullptr);
    DdeDisconnect(second);
    DdeDisconnect(first);
}

TEST_F(DdeConversation, TheServerHearsTheDisconnect) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    HCONV conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);
    DdeDisconnect(conversation);
    // A second conversation is served after the first one's end was handled.
    conversation = Connect("Norvastel", "control");
    ASSERT_NE(conversation, nullptr);
    DdeDisconnect(conversation);
    // "connect Norvastel control" with its newline is 26 characters and "disconnect" with its
    // newline 11, together 37. The rest is left out because it belongs to the second conversation.
    EXPECT_EQ(testsupport::ReadFile(record_).substr(0, 37), "connect Norvastel control\ndisconnect\n");
}

}  // namespace

// Several servers of one service name, each in a child process: DdeConnect
// reaches one of them (an idle one first), DdeConnectList each of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DdeTestServer.h"
#include "support/Deadline.h"
#include "Win32Api.h"

namespace {

// Serves the client instances. DdeInitializeA wants a callback even for APPCMD_CLIENTONLY, but
// these tests judge by return values and by the servers' record files, so nothing is done here.
HDDEDATA CALLBACK IgnoreEverything(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

// Counts matches that do not overlap, because the search resumes behind the last match: "aa" is
// found twice in "aaaa". The part must not be empty, or the search would stay at one position.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class DdeSeveralServers : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the client instance and before any fork, so that the child servers inherit
        // the same environment as the client that looks for them.
        runtime_.Apply();
        ASSERT_EQ(DdeInitializeA(&client_, IgnoreEverything, APPCMD_CLIENTONLY, 0), (UINT)DMLERR_NO_ERROR);
        service_ = DdeCreateStringHandleA(client_, "Norvastel", CP_WINANSI);
        topic_ = DdeCreateStringHandleA(client_, "control", CP_WINANSI);
    }
    void TearDown() override { DdeUninitialize(client_); }

    // Starts the servers of "Norvastel"; server i records into Record(i).
    void StartServers(size_t count) {
        // Sized before the first start. Growing the vector with servers running would copy the
        // ServerProcess objects and destroy the originals, and that destructor ends the child.
        servers_.resize(count);
        // Start returns after the child has reported its registration, so a test can connect
        // straight away, without a wait of its own.
        for (size_t i = 0; i < count; ++i) ASSERT_TRUE(servers_[i].Start("Norvastel", RecordPath(i)));
    }
    std::string RecordPath(size_t i) const {
        return runtime_.Root() + "/record" + std::to_string(i) + ".txt";
    }
    std::string Record(size_t i) const { return testsupport::ReadFile(RecordPath(i)); }
    // A disconnect reaches the server after DdeDisconnect returns: waits
    // until the servers' records hold `count` disconnects in all.
    size_t WaitForDisconnects(size_t count) {
        // The records are read from the start in every round, so the sum begins at 0 again. If the
        // wait gives up, the last sum is returned and the caller's comparison shows how many did
        // arrive.
        size_t seen = 0;
        testsupport::WaitUntil([&] {
            seen = 0;
            for (size_t i = 0; i < servers_.size(); ++i) seen += Count(Record(i), "disconnect\n");
            return seen >= count;
        });
        return seen;
    }

    // Sends the command with its closing NUL, so "one" travels as 4 bytes and is recorded as
    // "execute 4 nul one". The call is synchronous and the server records before it answers, so
    // after a true result the record can be read at once.
    bool Execute(HCONV conversation, const std::string& command) {
        return DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char*>(command.c_str())),
                                    static_cast<DWORD>(command.size() + 1), conversation, nullptr, 0,
                                    XTYP_EXECUTE, 5000, nullptr) != nullptr;
    }
    // The server whose record holds the command, or -1 unless exactly one does.
    int ServerThatRan(const std::string& command) {
        int found = -1;
        for (size_t i = 0; i < servers_.size(); ++i) {
            // The leading space and the line end make this a match of the whole command: "first1"
            // finds "execute 7 nul first1" but would not find "first10".
            if (Count(Record(i), " " + command + "\n") == 0) continue;
            if (found >= 0) return -1;
            found = static_cast<int>(i);
        }
        return found;
    }
    // Walks the list as DdeQueryNextServer defines it: null asks for the first conversation, the
    // previous handle for the one after it, and a null result ends the walk.
    std::vector<HCONV> Members(HCONVLIST list) {
        std::vector<HCONV> members;
        for (HCONV conversation = DdeQueryNextServer(list, nullptr); conversation != nullptr;
             conversation = DdeQueryNextServer(list, conversation))
            members.push_back(conversation);
        return members;
    }

    // Declared before servers_ and therefore destroyed after it, so the child servers have ended
    // by the time their environment goes.
    testsupport::PrivateEnvironment runtime_{"nv-dde-test-"};
    std::vector<testsupport::ServerProcess> servers_;
    DWORD client_ = 0;
    HSZ service_ = nullptr;
    HSZ topic_ = nullptr;
};

TEST_F(DdeSeveralServers, ConnectTakesAnIdleServerFirst) {
    StartServers(3);
    // Three clients at once land on three servers.
    std::vector<HCONV> conversations;
    // Collects server numbers. Two clients on one server, or a -1 from ServerThatRan, would make
    // the set differ from {0, 1, 2}.
    std::set<int> reached;
    for (int i = 0; i < 3; ++i) {
        HCONV conversation = DdeConnect(client_, service_, topic_, nullptr);
        ASSERT_NE(conversation, nullptr) << i;
        // The conversations stay open on purpose: a server counts as busy while it has one, and
        // that drives the next connect to another server.
        conversations.push_back(conversation);
        std::string command = "first" + std::to_string(i);
        ASSERT_TRUE(Execute(conversation, command));
        reached.insert(ServerThatRan(command));
    }
    EXPECT_EQ(reached, (std::set<int>{0, 1, 2}));

    // With every server busy a connect still succeeds, on one of them.
    HCONV extra = DdeConnect(client_, service_, topic_, nullptr);
    ASSERT_NE(extra, nullptr);
    ASSERT_TRUE(Execute(extra, "extra"));
    EXPECT_GE(ServerThatRan("extra"), 0);
    // Brings the server that took the extra client back to one conversation. Ending
    // conversations[1] afterwards then leaves exactly one idle server.
    DdeDisconnect(extra);

    // The server that becomes idle is the one the next connect takes.
    int freed = ServerThatRan("first1");
    ASSERT_EQ(WaitForDisconnects(1), 1u);
    DdeDisconnect(conversations[1]);
    // The count is a total, so the second disconnect makes it 2. Without this wait the connect
    // below could come while the freed server still counts as busy.
    ASSERT_EQ(WaitForDisconnects(2), 2u);
    HCONV again = DdeConnect(client_, service_, topic_, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(Execute(again, "again"));
    EXPECT_EQ(ServerThatRan("again"), freed);
}

TEST_F(DdeSeveralServers, ConnectListReachesEachLiveServerOnce) {
    StartServers(3);
    servers_[2].Kill();  // its socket file stays behind
    HCONVLIST list = DdeConnectList(client_, service_, topic_, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    std::vector<HCONV> members = Members(list);
    // Three servers were started and one was killed. A leftover socket file must neither add a
    // member nor make the whole call fail.
    ASSERT_EQ(members.size(), 2u);
    std::set<int> reached;
    for (size_t i = 0; i < members.size(); ++i) {
        std::string command = "member" + std::to_string(i);
        ASSERT_TRUE(Execute(members[i], command));
        reached.insert(ServerThatRan(command));
    }
    EXPECT_EQ(reached, (std::set<int>{0, 1}));

    // Given again, the list keeps its conversations and gains only new servers.
    EXPECT_EQ(DdeConnectList(client_, service_, topic_, list, nullptr), list);
    EXPECT_EQ(Members(list), members);
    // Kept outside servers_, which must not grow while its servers run. ServerThatRan therefore
    // does not look at this one, and its record 3 is read directly below.
    testsupport::ServerProcess late;
    ASSERT_TRUE(late.Start("Norvastel", RecordPath(3)));
    EXPECT_EQ(DdeConnectList(client_, service_, topic_, list, nullptr), list);
    std::vector<HCONV> grown = Members(list);
    ASSERT_EQ(grown.size(), 3u);
    // The two older conversations keep their places and the new one follows them, so index 2 has
    // to be the late server; its record confirms it.
    EXPECT_TRUE(Execute(grown[2], "late"));
    EXPECT_EQ(Count(testsupport::ReadFile(RecordPath(3)), " late\n"), 1u);

    // A member ended on its own leaves the list; the walk goes on past it.
    DdeDisconnect(grown[0]);
    EXPECT_EQ(Members(list), (std::vector<HCONV>{grown[1], grown[2]}));
    // A handle that has left the list no longer marks a position in it, so asking for its
    // successor gives null and not grown[1].
    EXPECT_EQ(DdeQueryNextServer(list, grown[0]), nullptr);

    EXPECT_TRUE(DdeDisconnectList(list));
    // The first call ended the list together with its conversations. The list handle is dead from
    // then on, and so is grown[1], on which the command below fails.
    EXPECT_FALSE(DdeDisconnectList(list));
    EXPECT_EQ(DdeQueryNextServer(list, nullptr), nullptr);
    EXPECT_FALSE(Execute(grown[1], "after"));
    late.Kill();
}

// Used as a server's callback, where the null result has a meaning: it is the answer to
// XTYP_CONNECT that refuses the conversation.
HDDEDATA CALLBACK RefuseEverything(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

TEST_F(DdeSeveralServers, ConnectPassesOverAnIdleServerThatRefuses) {
    // The first server of the name is of this process and refuses every connect.
    DWORD refuser = 0;
    // Flags are 0 here because an APPCMD_CLIENTONLY instance could not register a service name.
    ASSERT_EQ(DdeInitializeA(&refuser, RefuseEverything, 0, 0), (UINT)DMLERR_NO_ERROR);
    HSZ name = DdeCreateStringHandleA(refuser, "Norvastel", CP_WINANSI);
    ASSERT_NE(DdeNameService(refuser, name, nullptr, DNS_REGISTER), nullptr);
    // Neither server has a conversation yet, so idleness does not decide between them. The connect
    // has to go on to this one after the refusal.
    StartServers(1);
    HCONV conversation = DdeConnect(client_, service_, topic_, nullptr);
    ASSERT_NE(conversation, nullptr);
    ASSERT_TRUE(Execute(conversation, "reached"));
    EXPECT_EQ(ServerThatRan("reached"), 0);
    DdeUninitialize(refuser);
}

TEST_F(DdeSeveralServers, ConnectListWithoutAnyAcceptingServerFails) {
    EXPECT_EQ(DdeConnectList(client_, service_, topic_, nullptr, nullptr), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NO_CONV_ESTABLISHED);
    StartServers(2);
    HSZ refused = DdeCreateStringHandleA(client_, "refused", CP_WINANSI);
    // Servers exist now but turn the topic down, and the client gets the same error as with no
    // server at all.
    EXPECT_EQ(DdeConnectList(client_, service_, refused, nullptr, nullptr), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NO_CONV_ESTABLISHED);
    // Both records are joined and searched together: two servers, two attempts, so a refusal by
    // one did not stop the search.
    EXPECT_EQ(Count(Record(0) + Record(1), "connect Norvastel refused\n"), 2u);
    // A list of another instance is refused.
    DWORD other = 0;
    ASSERT_EQ(DdeInitializeA(&other, IgnoreEverything, APPCMD_CLIENTONLY, 0), (UINT)DMLERR_NO_ERROR);
    HSZ otherService = DdeCreateStringHandleA(other, "Norvastel", CP_WINANSI);
    // topic_ is a string handle of client_, so this instance passes null, which stands for any
    // topic.
    HCONVLIST list = DdeConnectList(other, otherService, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(DdeConnectList(client_, service_, topic_, list, nullptr), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_INVALIDPARAMETER);
    DdeUninitialize(other);
}

TEST_F(DdeSeveralServers, EachServerKeepsItsOwnConversations) {
    StartServers(2);
    HCONV first = DdeConnect(client_, service_, topic_, nullptr);
    HCONV second = DdeConnect(client_, service_, topic_, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Execute(first, "one"));
    ASSERT_TRUE(Execute(second, "two"));
    int one = ServerThatRan("one");
    int two = ServerThatRan("two");
    // The numbers serve as record indexes further down, so a -1 has to stop the test here.
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    ASSERT_NE(one, two);

    DdeDisconnect(first);
    ASSERT_TRUE(Execute(second, "still"));  // the other server saw nothing of it
    EXPECT_EQ(WaitForDisconnects(1), 1u);
    EXPECT_EQ(Count(Record(one), "disconnect\n"), 1u);
    EXPECT_EQ(Count(Record(two), "disconnect\n"), 0u);

    // A killed server sends no disconnect. The client learns of the loss from its next
    // transaction, which fails with DMLERR_SERVER_DIED.
    servers_[two].Kill();
    EXPECT_FALSE(Execute(second, "gone"));
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_SERVER_DIED);
    // Server `one` has been idle since its disconnect, while the killed server's socket file is
    // still there. The connect has to get past that file.
    HCONV next = DdeConnect(client_, service_, topic_, nullptr);  // the live one
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(Execute(next, "next"));
    EXPECT_EQ(ServerThatRan("next"), one);
}

}  // namespace

// Asynchronous transactions against servers in child processes: answers come
// to the client's callback as XTYP_XACT_COMPLETE from its event loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DdeTestServer.h"
#include "Win32Api.h"
#include "loop/Deadline.h"
#include "loop/EventLoop.h"

namespace {

// Starts execute transactions without waiting and checks which callbacks the client gets, how
// often and with what outcome. RecordEvents turns each callback into an Event in g_events, and the
// tests read that list after turning the thread's loop with Pump or after a synchronous call that
// turns it while waiting. An event is matched to its Execute by conversation and transaction id
// together. The servers are child processes whose behaviour is chosen by the command text, such as
// "sleep 200", "refuse", "busy" or "exit".
struct Event {
    UINT type;
    HCONV conversation;
    bool data;
    ULONG_PTR id;
    ULONG_PTR status;
};
// The DDE callback has no parameter for a context pointer, so the events go to a global, which
// SetUp clears before each test.
std::vector<Event> g_events;

HDDEDATA CALLBACK RecordEvents(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA data, ULONG_PTR data1,
                               ULONG_PTR data2) {
    // For XTYP_XACT_COMPLETE, data1 holds the transaction id and data2 the status flags. The data
    // handle is reduced to whether there was one, so no handle is kept after the callback.
    g_events.push_back(Event{type, conversation, data != nullptr, data1, data2});
    return nullptr;
}

class DdeAsyncTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is applied before the DDE instance is made and before StartServers runs,
        // so client and child processes use the same private runtime folder.
        runtime_.Apply();
        g_events.clear();
        ASSERT_EQ(DdeInitializeA(&client_, RecordEvents, APPCMD_CLIENTONLY, 0), (UINT)DMLERR_NO_ERROR);
    }
    void TearDown() override { DdeUninitialize(client_); }

    void StartServers(size_t count) {
        // The vector gets its full size before the first start, so no running ServerProcess is
        // moved by later growth. All servers take the same service name but each writes a record
        // file of its own.
        servers_.resize(count);
        for (size_t i = 0; i < count; ++i)
            ASSERT_TRUE(
                servers_[i].Start("Norvastel", runtime_.Root() + "/record" + std::to_string(i) + ".txt"));
    }
    HCONV Connect() {
        HSZ service = DdeCreateStringHandleA(client_, "Norvastel", CP_WINANSI);
        // The null topic is the DDE wildcard: the client accepts any topic of the service.
        HCONV conversation = DdeConnect(client_, service, nullptr, nullptr);
        DdeFreeStringHandle(client_, service);
        return conversation;
    }
    HDDEDATA Execute(HCONV conversation, const std::string& command, DWORD timeout, DWORD* result) {
        // The size counts the NUL, so "after" is sent as 6 bytes. An execute has no item and no
        // format, hence the null and the 0. With TIMEOUT_ASYNC, result receives the transaction
        // id; with a real time-out it receives the status flags.
        return DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char*>(command.c_str())),
                                    static_cast<DWORD>(command.size() + 1), conversation, nullptr, 0,
                                    XTYP_EXECUTE, timeout, result);
    }
    // Turns the loop until count events arrived or the time ran out.
    void Pump(size_t count, int ms) {
        const platform::Deadline deadline = platform::Deadline::In(ms);
        // Each turn may wait only for the time left, so the whole wait stays near ms however many
        // turns it takes. To prove that nothing more comes, a test asks for one event more than it
        // expects and lets the time run out.
        while (g_events.size() < count && !deadline.Passed())
            platform::EventLoop::ForThisThread().RunOnce(deadline.LeftMs());
    }

    testsupport::PrivateEnvironment runtime_{"nv-dde-test-"};
    std::vector<testsupport::ServerProcess> servers_;
    DWORD client_ = 0;
};

TEST_F(DdeAsyncTransaction, ExecutesOnTwoServersCompleteWithTheirOutcomes) {
    StartServers(2);
    HCONV first = Connect();
    HCONV second = Connect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    DWORD firstId = 0;
    DWORD secondId = 0;
    DWORD refusedId = 0;
    DWORD busyId = 0;
    ASSERT_NE(Execute(first, "sleep 200", TIMEOUT_ASYNC, &firstId), nullptr);
    ASSERT_NE(Execute(second, "sleep 200", TIMEOUT_ASYNC, &secondId), nullptr);
    ASSERT_NE(Execute(first, "refuse", TIMEOUT_ASYNC, &refusedId), nullptr);
    ASSERT_NE(Execute(second, "busy", TIMEOUT_ASYNC, &busyId), nullptr);
    EXPECT_NE(firstId, 0u);
    // Only ids of the same conversation are compared. Ids of different conversations are not
    // required to differ, which is why the search below matches on both.
    EXPECT_NE(firstId, refusedId);
    EXPECT_TRUE(g_events.empty());  // nothing before the loop turns
    Pump(4, 10000);
    ASSERT_EQ(g_events.size(), 4u);
    // A refusal completes with no data and status 0, and a busy answer with no data and DDE_FBUSY;
    // only an acknowledged execute carries data.
    struct Expected {
        HCONV conversation;
        DWORD id;
        bool data;
        ULONG_PTR status;
    } expected[] = {
        {first, firstId, true, DDE_FACK},
        {second, secondId, true, DDE_FACK},
        {first, refusedId, false, 0},
        {second, busyId, false, DDE_FBUSY},
    };
    // The two servers answer independently, so the order of the four events is not fixed and each
    // expected one is searched for.
    for (const Expected& e : expected) {
        bool seen = false;
        for (const Event& event : g_events) {
            if (event.conversation != e.conversation || event.id != e.id) continue;
            seen = true;
            EXPECT_EQ(event.type, (UINT)XTYP_XACT_COMPLETE);
            EXPECT_EQ(event.data, e.data) << e.id;
            EXPECT_EQ(event.status, e.status) << e.id;
        }
        EXPECT_TRUE(seen) << e.id;
    }
}

TEST_F(DdeAsyncTransaction, ASynchronousCallDeliversThePendingAnswerOnItsWay) {
    StartServers(1);
    HCONV conversation = Connect();
    ASSERT_NE(conversation, nullptr);
    DWORD id = 0;
    ASSERT_NE(Execute(conversation, "sleep 100", TIMEOUT_ASYNC, &id), nullptr);
    DWORD result = 0;
    // The server is still in its 100 ms sleep when this call starts, so the wait here meets the
    // earlier answer first. That answer must go to the callback and not be taken as the result of
    // "after"; no Pump is needed.
    EXPECT_NE(Execute(conversation, "after", 10000, &result), nullptr);
    EXPECT_EQ(result, (DWORD)DDE_FACK);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].id, id);
    EXPECT_EQ(g_events[0].status, (ULONG_PTR)DDE_FACK);
}

TEST_F(DdeAsyncTransaction, AnAbandonedTransactionIsNeverCompleted) {
    StartServers(1);
    HCONV conversation = Connect();
    ASSERT_NE(conversation, nullptr);
    DWORD id = 0;
    ASSERT_NE(Execute(conversation, "sleep 50", TIMEOUT_ASYNC, &id), nullptr);
    EXPECT_TRUE(DdeAbandonTransaction(client_, conversation, id));
    EXPECT_FALSE(DdeAbandonTransaction(client_, conversation, id));  // no longer pending
    // A synchronous call after it sees its own answer, not the abandoned one.
    DWORD result = 0;
    EXPECT_NE(Execute(conversation, "next", 10000, &result), nullptr);
    // No event may come, so this runs for its full 200 ms, well beyond the 50 ms sleep of the
    // abandoned command.
    Pump(1, 200);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(DdeAsyncTransaction, AServerThatDiesWithAPendingTransactionIsReportedOnce) {
    StartServers(1);
    HCONV conversation = Connect();
    ASSERT_NE(conversation, nullptr);
    DWORD id = 0;
    ASSERT_NE(Execute(conversation, "exit", TIMEOUT_ASYNC, &id), nullptr);
    Pump(1, 10000);
    ASSERT_EQ(g_events.size(), 1u);
    // The pending transaction gets no completion of its own; the single disconnect event stands
    // for its end as well.
    EXPECT_EQ(g_events[0].type, (UINT)XTYP_DISCONNECT);
    EXPECT_EQ(g_events[0].conversation, conversation);
    EXPECT_EQ(Execute(conversation, "more", TIMEOUT_ASYNC, &id), nullptr);
    EXPECT_EQ(DdeGetLastError(client_), (UINT)DMLERR_NO_CONV_ESTABLISHED);
    // One event is already in the list, so waiting for a second one makes Pump use its whole 100
    // ms; a count of 1 would return at once.
    Pump(2, 100);
    EXPECT_EQ(g_events.size(), 1u);
}

}  // namespace

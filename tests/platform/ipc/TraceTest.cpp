#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>

#include "dde/DdeMessage.h"
#include "ole/OleWire.h"
#include "support/EnvironmentSetting.h"
#include "support/RunProgram.h"

namespace {

namespace wire = platform::wire;
namespace dde = platform::dde;

// Run in a program of its own (the trace setting is read once per process):
// one automation call and one DDE execute, each sent and received.
TEST(IpcTraceChild, SendsAndReceivesOneMessageOfEach) {
    // An ordinary run of the whole program skips this test; only ChildTrace sets the variable.
    if (std::getenv("NV_TRACE_TEST_CHILD") == nullptr) GTEST_SKIP() << "run by IpcTrace";
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
    // "secret-argument" has 15 characters, the size expected in the trace; the word "secret" is
    // what must not show up there.
    ASSERT_TRUE(wire::Send(fds[0], wire::EncodeRequest(wire::kCall, {"MenuItemExecute", "secret-argument"}),
                           platform::Deadline::In(1000)));
    wire::Message call;
    ASSERT_EQ(wire::Receive(fds[1], &call), wire::Received::kMessage);

    dde::Message execute;
    execute.kind = dde::MessageKind::kTransaction;
    // The command is 30 bytes long, matching "data 30 bytes" in the parent's test, and also
    // contains "secret".
    const std::string command = "[norvastel(\"/secret/job.tmp\")]";
    execute.data.assign(command.begin(), command.end());
    ASSERT_TRUE(dde::SendMessage(fds[0], execute, platform::Deadline::In(1000)));
    dde::Message received;
    ASSERT_EQ(dde::ReceiveMessage(fds[1], &received), dde::ReceiveResult::kMessage);
}

// What the child program writes on standard error with the given NV_TRACE (null: unset).
std::string ChildTrace(const char* trace) {
    const testsupport::EnvironmentSetting child("NV_TRACE_TEST_CHILD", "1");
    const testsupport::EnvironmentSetting setting("NV_TRACE", trace);
    const testsupport::ProgramResult run = testsupport::RunProgram({"/proc/self/exe", "--gtest_filter=IpcTraceChild.*"});
    EXPECT_EQ(run.status, 0) << run.out;
    return run.err;
}

TEST(IpcTrace, EveryMessageIsTracedWithItsNamesAndSizesButNeverItsData) {
    const std::string trace = ChildTrace("1");
    for (const char* expected : {"nv-trace ole", "send C MenuItemExecute argument 15 bytes",
                                 "received C MenuItemExecute argument 15 bytes", "nv-trace dde",
                                 "send transaction", "received transaction", "data 30 bytes"})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << " in\n" << trace;
    EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
}

TEST(IpcTrace, NothingIsTracedUnlessAskedFor) {
    // Neither "0" nor "yes" turns tracing on.
    for (const char* setting : {static_cast<const char*>(nullptr), "0", "yes"}) {
        SCOPED_TRACE(setting != nullptr ? setting : "unset");
        EXPECT_EQ(ChildTrace(setting).find("nv-trace"), std::string::npos);
    }
}

}  // namespace

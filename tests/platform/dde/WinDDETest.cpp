// The driver's conversation over the real layer, against a server in a child process.
#include <gtest/gtest.h>

#include <string>

#include "DdeTestServer.h"
#include "WinDDE.h"

namespace {

HDDEDATA CALLBACK IgnoreEverything(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

class WinDDEConversation : public ::testing::Test {
public:
    WinDDEConversation() { runtime_.Apply(); }

protected:
    void SetUp() override {
        record_ = runtime_.Root() + "/record.txt";
        ASSERT_EQ(DdeInitializeA(&instance_, IgnoreEverything, APPCMD_CLIENTONLY, 0), (UINT)DMLERR_NO_ERROR);
    }
    void TearDown() override {
        delete dde_;  // before the instance ends, as the driver does
        DdeUninitialize(instance_);
    }

    testsupport::PrivateEnvironment runtime_{"nv-dde-test-"};
    std::string record_;
    DWORD instance_ = 0;
    WinDDE* dde_ = new WinDDE;
    testsupport::ServerProcess server_;
};

TEST_F(WinDDEConversation, ConnectWithoutAServer) {
    EXPECT_FALSE(dde_->Connect(instance_, "Norvastel", "control"));
    EXPECT_STREQ(dde_->LastErrorText(), "No Conv Established");
    EXPECT_STREQ(dde_->LastErrorText(), "No Error");
    EXPECT_FALSE(dde_->Execute("[norvastel(\"x\")]", 1000, nullptr));  // no conversation to send on
    EXPECT_TRUE(dde_->Disconnect());
}

TEST_F(WinDDEConversation, DisconnectWithoutConnectIsTrue) {
    EXPECT_TRUE(dde_->Disconnect());
    EXPECT_TRUE(dde_->Disconnect());
}

TEST_F(WinDDEConversation, ExecuteResultsAndTheirTexts) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    ASSERT_TRUE(dde_->Connect(instance_, "Norvastel", "control"));

    std::string command = "[norvastel(\"" + std::string(25, 'p') + "\")]";
    ASSERT_EQ(command.size(), 40u);
    DWORD result = 0;
    EXPECT_TRUE(dde_->Execute(command.c_str(), 5000, &result));
    EXPECT_EQ(result, (DWORD)DDE_FACK);
    EXPECT_NE(testsupport::ReadFile(record_).find("execute 41 nul " + command + "\n"), std::string::npos);

    EXPECT_FALSE(dde_->Execute("refuse", 5000, nullptr));
    EXPECT_STREQ(dde_->LastErrorText(), "Not Processed");

    EXPECT_FALSE(dde_->Execute("sleep 500", 50, nullptr));
    EXPECT_STREQ(dde_->LastErrorText(), "Exec Ack Time Out");
    // The conversation stays open and goes on with the next command.
    EXPECT_TRUE(dde_->Execute("ok", 5000, nullptr));
    EXPECT_STREQ(dde_->LastErrorText(), "No Error");
}

TEST_F(WinDDEConversation, TheDestructorDisconnects) {
    ASSERT_TRUE(server_.Start("Norvastel", record_));
    ASSERT_TRUE(dde_->Connect(instance_, "Norvastel", "control"));
    delete dde_;
    dde_ = nullptr;
    // The server sees the end of the conversation: a new connect is recorded after it.
    WinDDE again;
    ASSERT_TRUE(again.Connect(instance_, "Norvastel", "control"));
    EXPECT_EQ(testsupport::ReadFile(record_),
              "connect Norvastel control\ndisconnect\nconnect Norvastel control\n");
}

}  // namespace

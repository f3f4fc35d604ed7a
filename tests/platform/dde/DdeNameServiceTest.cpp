// Service names: one socket file each in the private runtime folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "DdeTestServer.h"
#include "Win32Api.h"
#include "dde/RefusedServices.h"
#include "dde/ServiceSocketPath.h"
#include "loop/SocketAddress.h"
#include "ipc/Channel.h"
#include "ipc/Endpoint.h"
#include "loop/EventLoop.h"

namespace {

// Checks how a registered service name becomes a socket file, who may use the folder it lies in,
// and what happens when the two ends speak different protocol versions. Most tests make server and
// client instances in this one process, so a client's wait also turns the loop that serves the
// server; others use a child process that can be killed. Register and CanConnect give plain yes or
// no answers, and the folder listing shows which sockets exist. NewInstance notes its instances
// for TearDown, so a test that ends one itself must take it off the list. The callback accepts
// every connect and answers 0 to the rest.
HDDEDATA CALLBACK AcceptConnects(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return reinterpret_cast<HDDEDATA>(type == XTYP_CONNECT ? 1 : 0);
}

class DdeNameService : public ::testing::Test {
public:
    DdeNameService() { runtime_.Apply(); }

protected:
    // An instance of the test process; flags 0 makes it a server.
    DWORD NewInstance(DWORD flags) {
        DWORD instance = 0;
        EXPECT_EQ(DdeInitializeA(&instance, AcceptConnects, flags, 0), (UINT)DMLERR_NO_ERROR);
        // Everything noted here is uninitialized in TearDown, also when an assertion ends the test
        // early.
        instances_.push_back(instance);
        return instance;
    }
    bool Register(DWORD instance, const char* name) {
        HSZ hsz = DdeCreateStringHandleA(instance, name, CP_WINANSI);
        // The leading :: is needed because the fixture class has the same name as the API function
        // and hides it here.
        bool ok = ::DdeNameService(instance, hsz, nullptr, DNS_REGISTER) != nullptr;
        DdeFreeStringHandle(instance, hsz);
        return ok;
    }
    // Makes a new client instance for each call, which then lives until TearDown. A conversation
    // that opens is closed again at once, so only the fact that it could be opened remains.
    bool CanConnect(const char* name) {
        DWORD client = NewInstance(APPCMD_CLIENTONLY);
        HSZ service = DdeCreateStringHandleA(client, name, CP_WINANSI);
        HSZ topic = DdeCreateStringHandleA(client, "control", CP_WINANSI);
        HCONV conversation = DdeConnect(client, service, topic, nullptr);
        if (conversation) DdeDisconnect(conversation);
        return conversation != nullptr;
    }
    void TearDown() override {
        for (DWORD instance : instances_) DdeUninitialize(instance);
    }

    testsupport::PrivateEnvironment runtime_{"nv-dde-test-"};
    std::vector<DWORD> instances_;
};

TEST_F(DdeNameService, RegisterAndUnregisterMakeAndRemoveTheSocket) {
    DWORD server = NewInstance(0);
    ASSERT_TRUE(Register(server, "Norvastel"));
    EXPECT_EQ(testsupport::ListDdeFolder(runtime_), "dde-norvastel\n");
    struct stat st {};
    ASSERT_EQ(::stat((testsupport::DdeFolder(runtime_)).c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: the folder made by the first
    // registration is open to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The name is unregistered in another spelling than it was registered in; both lead to the
    // same lower-case file name.
    HSZ name = DdeCreateStringHandleA(server, "norvastel", CP_WINANSI);
    EXPECT_NE(::DdeNameService(server, name, nullptr, DNS_UNREGISTER), nullptr);
    DdeFreeStringHandle(server, name);
    EXPECT_EQ(testsupport::ListDdeFolder(runtime_), "");
}

TEST_F(DdeNameService, UninitializeRemovesTheInstancesSockets) {
    // Made without NewInstance, because the test uninitializes the instance itself and TearDown
    // must not do it again.
    DWORD server = 0;
    ASSERT_EQ(DdeInitializeA(&server, AcceptConnects, 0, 0), (UINT)DMLERR_NO_ERROR);
    ASSERT_TRUE(Register(server, "Norvastel"));
    EXPECT_TRUE(DdeUninitialize(server));
    EXPECT_EQ(testsupport::ListDdeFolder(runtime_), "");
}

TEST_F(DdeNameService, AClientOnlyInstanceCannotRegister) {
    DWORD client = NewInstance(APPCMD_CLIENTONLY);
    EXPECT_FALSE(Register(client, "Norvastel"));
    EXPECT_EQ(DdeGetLastError(client), (UINT)DMLERR_DLL_USAGE);
    EXPECT_EQ(testsupport::ListDdeFolder(runtime_), "");
}

// A further server of a live name publishes a socket of its own beside the
// name's, and removes only its own.
TEST_F(DdeNameService, AFurtherServerOfALiveNameServesBesideIt) {
    testsupport::ServerProcess holder;
    ASSERT_TRUE(holder.Start("Norvastel", runtime_.Root() + "/record.txt"));
    DWORD second = NewInstance(0);
    ASSERT_TRUE(Register(second, "NORVASTEL"));
    // The further socket's name carries the process id after the "@". What follows the last dash
    // is not fixed, so only the beginning is compared below.
    std::string further = "dde-norvastel@" + std::to_string(::getpid()) + "-";
    std::string listed = testsupport::ListDdeFolder(runtime_);
    // 14 is the length of "dde-norvastel" with its newline, the holder's entry that comes first in
    // the listing.
    EXPECT_EQ(listed.compare(0, 14 + further.size(), "dde-norvastel\n" + further), 0) << listed;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2);
    EXPECT_TRUE(platform::dde::RefusedServices().empty());

    // A killed process cannot remove its socket, so the holder's file stays. This shows that the
    // second server's clean-up leaves a name's main socket alone even when no one serves it any
    // more.
    holder.Kill();
    DdeUninitialize(second);
    // The instance was the last one added and is already uninitialized, so TearDown must not see
    // it.
    instances_.pop_back();
    EXPECT_EQ(testsupport::ListDdeFolder(runtime_), "dde-norvastel\n");  // the killed holder's
}

TEST_F(DdeNameService, TheSocketOfADeadServerIsReplaced) {
    testsupport::ServerProcess dead;
    ASSERT_TRUE(dead.Start("Norvastel", runtime_.Root() + "/record.txt"));
    dead.Kill();
    ASSERT_EQ(testsupport::ListDdeFolder(runtime_), "dde-norvastel\n");  // left behind
    // A socket file without a listener behind it does not count as a server, so the connect fails.
    EXPECT_FALSE(CanConnect("Norvastel"));

    testsupport::ServerProcess next;
    ASSERT_TRUE(next.Start("Norvastel", runtime_.Root() + "/record2.txt"));
    EXPECT_TRUE(CanConnect("Norvastel"));
}

TEST_F(DdeNameService, AFileThatIsNotASocketIsLeftAlone) {
    DWORD server = NewInstance(0);
    ASSERT_TRUE(Register(server, "Other"));  // makes the folder
    std::string path = testsupport::DdeFolder(runtime_) + "/dde-norvastel";
    // If creat fails it returns -1, and the close then fails too, so this one check covers both
    // steps.
    ASSERT_EQ(::close(::creat(path.c_str(), 0600)), 0);
    EXPECT_FALSE(Register(server, "Norvastel"));
    struct stat st {};
    // lstat does not follow links, so it looks at the entry itself: the file must still be there
    // and still be a regular one.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The folder must belong to this user and be writable by no one else;
// otherwise nothing is created in it and no one is reached through it.
TEST_F(DdeNameService, AWorldWritableFolderIsRefused) {
    ASSERT_EQ(::mkdir(testsupport::DdeFolder(runtime_).c_str(), 0700), 0);
    // The mode is set in a second step because mkdir applies the umask: with 022, a request for
    // 0777 would give 0755 and the folder would not be world-writable.
    ASSERT_EQ(::chmod(testsupport::DdeFolder(runtime_).c_str(), 0777), 0);
    DWORD server = NewInstance(0);
    EXPECT_FALSE(Register(server, "Norvastel"));
    EXPECT_EQ(DdeGetLastError(server), (UINT)DMLERR_SYS_ERROR);
    EXPECT_FALSE(CanConnect("Norvastel"));
    EXPECT_EQ(testsupport::ListDdeFolder(runtime_), "");
}

TEST_F(DdeNameService, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    ASSERT_EQ(::mkdir(testsupport::DdeFolder(runtime_).c_str(), 0700), 0);
    // The test runs as root, who could write to the folder despite its mode, so a refusal has to
    // come from a check of the owner.
    ASSERT_EQ(::chown(testsupport::DdeFolder(runtime_).c_str(), 65534, 65534), 0);
    DWORD server = NewInstance(0);
    EXPECT_FALSE(Register(server, "Norvastel"));
    EXPECT_FALSE(CanConnect("Norvastel"));
    EXPECT_EQ(testsupport::ListDdeFolder(runtime_), "");
}

TEST_F(DdeNameService, ANameIsTurnedIntoOneSafeFileName) {
    std::string folder = testsupport::DdeFolder(runtime_) + "/";
    // Letters are lowered, and characters such as the slash and the space become percent codes, so
    // "../x" gives "dde-..%2fx" and cannot lead out of the folder. The percent sign is coded as
    // well, so "50%" gives "dde-50%25".
    struct Case {
        std::string name;
        std::string file;  // empty: shortened with a hash
    } cases[] = {
        {"Norvastel", "dde-norvastel"}, {"NORVASTEL", "dde-norvastel"}, {"../x", "dde-..%2fx"},
        {"a/b c", "dde-a%2fb%20c"},     {"50%", "dde-50%25"},           {std::string(200, 'n'), ""},
    };
    for (const Case& c : cases) {
        std::string path = platform::dde::ServiceSocketPath(c.name);
        ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << path;
        // A socket address reaches it, and a further server's name beside it.
        EXPECT_TRUE(platform::SocketAddress(path).Valid()) << c.name;
        // The further server's name is longer than the plain one, so it has to fit the limited
        // path length of a Unix socket address too, even for the 200-character name.
        EXPECT_TRUE(platform::SocketAddress(platform::dde::FurtherServerSocketPath(c.name)).Valid()) << c.name;
        std::string file = path.substr(folder.size());
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
        // For the shortened name the exact text is not fixed; the folder, the length and the lack
        // of a slash have been checked above.
        if (!c.file.empty()) {
            EXPECT_EQ(file, c.file);
        }
    }
    // Long names that share their beginning still get files of their own.
    EXPECT_NE(platform::dde::ServiceSocketPath(std::string(200, 'n') + "1"),
              platform::dde::ServiceSocketPath(std::string(200, 'n') + "2"));
}

TEST_F(DdeNameService, LongServiceNamesWorkEndToEnd) {
    std::string name(200, 'n');
    DWORD server = NewInstance(0);
    ASSERT_TRUE(Register(server, name.c_str()));
    // The server's loop is this thread's: the client's wait turns it.
    EXPECT_TRUE(CanConnect(name.c_str()));
}

// A packet framed as a peer of the next protocol version would frame it,
// whose payload reads as an accepted connect in this version.
void SendAsNextVersion(int fd) {
    // The header takes 8 bytes: the mark at 0, the version at 4, and two bytes left zero. In the
    // 24 bytes of payload the kind stands at offset 0 and the accepted flag at 16, which is byte
    // 24 of the packet. memcpy is used so that the alignment of the byte array does not matter.
    unsigned char packet[8 + 24] = {};
    const uint32_t mark = 0x5049564E;
    const uint16_t version = platform::ipc::kProtocolVersion + 1;
    const uint32_t connectReply = 2;
    const uint32_t accepted = 1;
    std::memcpy(packet, &mark, 4);
    std::memcpy(packet + 4, &version, 2);
    std::memcpy(packet + 8, &connectReply, 4);
    std::memcpy(packet + 8 + 16, &accepted, 4);
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // test process. A failed assertion leaves only this helper, not the calling test.
    ASSERT_EQ(::send(fd, packet, sizeof packet, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof packet));
}

TEST_F(DdeNameService, AClientOfAnotherProtocolVersionIsToldAndDroppedAndTheServiceGoesOn) {
    DWORD server = NewInstance(0);
    ASSERT_TRUE(Register(server, "Norvastel"));
    // A bare connection is used because a DDE client would send packets of its own version only.
    int fd = platform::ipc::Endpoint::Connect(platform::dde::ServiceSocketPath("Norvastel"),
                                              platform::Deadline::In(1000));
    ASSERT_GE(fd, 0);
    SendAsNextVersion(fd);
    platform::ipc::Packet packet;
    platform::ipc::Received received = platform::ipc::Received::kNothing;
    const platform::Deadline limit = platform::Deadline::In(5000);
    // The server runs on this thread, so it can answer only while the loop is turned here. The
    // slices of 100 ms let the limit be checked between turns.
    while (received == platform::ipc::Received::kNothing && !limit.Passed()) {
        platform::EventLoop::ForThisThread().RunOnceWaitingFor(fd, POLLIN, 100);
        received = platform::ipc::Receive(fd, &packet);
    }
    // An empty packet of the server's version, then the end of the connection.
    ASSERT_EQ(received, platform::ipc::Received::kMessage);
    EXPECT_EQ(packet.size, 0u);
    EXPECT_EQ(packet.version, platform::ipc::kProtocolVersion);
    EXPECT_EQ(platform::ipc::Receive(fd, &packet), platform::ipc::Received::kClosed);
    ::close(fd);
    // Dropping one peer must not take the service down: a client of the right version still gets
    // in.
    EXPECT_TRUE(CanConnect("Norvastel"));
}

TEST_F(DdeNameService, AServerOfAnotherProtocolVersionIsRefusedAtOnceNeverMisread) {
    // A server that answers the client's connect in the next version. (The
    // client sends before its wait turns the loop that accepts.)
    auto other = platform::ipc::Endpoint::Publish(
        platform::dde::ServiceSocketPath("Other"), platform::EventLoop::ForThisThread(), [](int fd) {
            unsigned char request[256];
            // The request must already be there when the connection is accepted. A blocking read
            // would stop the only thread, which is also the one the client runs on.
            EXPECT_GT(::recv(fd, request, sizeof request, MSG_DONTWAIT), 0);
            SendAsNextVersion(fd);
            ::close(fd);
        });
    ASSERT_TRUE(other);
    DWORD client = NewInstance(APPCMD_CLIENTONLY);
    HSZ service = DdeCreateStringHandleA(client, "Other", CP_WINANSI);
    const platform::Deadline bound = platform::Deadline::In(10000);
    // The payload alone would read as an accepted connect, so a null result shows that the version
    // decides before the payload is believed.
    EXPECT_EQ(DdeConnect(client, service, nullptr, nullptr), nullptr);
    EXPECT_FALSE(bound.Passed());  // refused on the answer, not after the connect time-out
    EXPECT_EQ(DdeGetLastError(client), (UINT)DMLERR_NO_CONV_ESTABLISHED);
    DdeFreeStringHandle(client, service);
}

}  // namespace

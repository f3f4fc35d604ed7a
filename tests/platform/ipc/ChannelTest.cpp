/*
 * Sends and receives packets over a connected pair of local sockets and checks how the channel
 * reports each outcome: a whole message, nothing waiting, a closed peer, another version, or bad
 * framing. Some packets are framed by hand, since the channel's own Send cannot produce them. One
 * case puts a RemoteObject on top of such a socket, and the last test covers the deadlines that
 * bound the sends.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "ipc/Channel.h"
#include "loop/Deadline.h"
#include "ole/RemoteObject.h"

namespace {

using platform::Deadline;
namespace ipc = platform::ipc;

// Sequenced-packet sockets keep the bounds of each packet, and non-blocking ones let a receive
// report that nothing is there. An end set to -1 has been closed or handed over, and the
// destructor leaves it alone.
struct Pair {
    int fd[2] = {-1, -1};
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fd), 0); }
    ~Pair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
};

// A packet as a peer of protocol version 2 would frame it.
void SendAsVersion(int fd, uint16_t version, const std::string& payload) {
    // Eight bytes of header: the mark at 0, the version at 4, and two bytes left zero before the
    // payload at 8.
    std::vector<unsigned char> packet(8 + payload.size());
    const uint32_t mark = 0x5049564E;
    std::memcpy(packet.data(), &mark, 4);
    std::memcpy(packet.data() + 4, &version, 2);
    std::memcpy(packet.data() + 8, payload.data(), payload.size());
    ASSERT_EQ(::send(fd, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
}

TEST(IpcChannel, AMessageArrivesWholeFromItsPieces) {
    Pair pair;
    ASSERT_TRUE(ipc::Send(pair.fd[0], {{"ab", 2}, {"", 0}, {"cde", 3}}, Deadline::In(1000)));
    ipc::Packet packet;
    ASSERT_EQ(ipc::Receive(pair.fd[1], &packet), ipc::Received::kMessage);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.payload), packet.size), "abcde");
    // The three pieces made one packet, so a second receive finds none.
    EXPECT_EQ(ipc::Receive(pair.fd[1], &packet), ipc::Received::kNothing);
    ::close(pair.fd[0]);
    pair.fd[0] = -1;
    EXPECT_EQ(ipc::Receive(pair.fd[1], &packet), ipc::Received::kClosed);
}

TEST(IpcChannel, APeerOfAnotherVersionIsRefusedAndToldWhichVersionThisSideSpeaks) {
    Pair pair;
    SendAsVersion(pair.fd[0], ipc::kProtocolVersion + 1, std::string(24, '\0'));
    ipc::Packet packet;
    ASSERT_EQ(ipc::Receive(pair.fd[1], &packet), ipc::Received::kOtherVersion);
    EXPECT_EQ(packet.version, ipc::kProtocolVersion + 1);
    // The numbers are written out, so this text must change along with kProtocolVersion.
    EXPECT_EQ(ipc::VersionMismatch(packet.version),
              "the peer speaks protocol version 2, this side version 1");

    ipc::RefuseVersion(pair.fd[1]);
    unsigned char answer[64];
    ASSERT_EQ(::recv(pair.fd[0], answer, sizeof answer, 0), 8);  // an empty packet of ours
    uint16_t version = 0;
    std::memcpy(&version, answer + 4, 2);
    EXPECT_EQ(version, ipc::kProtocolVersion);
}

TEST(IpcChannel, PacketsThatAreNotOfThisFramingAreMalformed) {
    // Five and four bytes are shorter than the eight of a header; twelve are enough, but do not
    // begin with the mark.
    const std::vector<std::string> cases = {std::string("\xFF\xFF\xFF\x7F"
                                                        "C",
                                                        5),
                                            "NVIP", std::string(12, 'x')};
    for (const std::string& bytes : cases) {
        Pair pair;
        ASSERT_EQ(::send(pair.fd[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ipc::Packet packet;
        EXPECT_EQ(ipc::Receive(pair.fd[1], &packet), ipc::Received::kMalformed) << bytes.size() << " bytes";
    }
}

TEST(IpcChannel, SendRefusesAnOversizedPayloadAndGivesUpAtItsDeadline) {
    Pair pair;
    std::string big(ipc::kMaxPayload + 1, 'x');
    errno = 0;
    EXPECT_FALSE(ipc::Send(pair.fd[0], {{big.data(), big.size()}}, Deadline::In(1000)));
    EXPECT_EQ(errno, EMSGSIZE);

    // Nobody reads: the socket fills up, and a send then waits only until its deadline.
    std::string chunk(4096, 'y');
    // A deadline already passed makes each send try without waiting, so the loop ends as soon as
    // the socket's buffer is full.
    while (ipc::Send(pair.fd[0], {{chunk.data(), chunk.size()}}, Deadline::In(0))) {
    }
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(ipc::Send(pair.fd[0], {{chunk.data(), chunk.size()}}, Deadline::In(50)));
    EXPECT_EQ(errno, EAGAIN);
}

TEST(IpcChannel, AnAutomationCallToAServerOfAnotherVersionFailsWithVersionMismatch) {
    Pair pair;
    // Queued before the object exists, so the reply is already waiting when the first Call reads.
    SendAsVersion(pair.fd[1], ipc::kProtocolVersion + 1, "R\0\0\0\0");
    auto* object = new platform::RemoteObject(pair.fd[0]);
    pair.fd[0] = -1;  // the object owns it
    EXPECT_EQ(object->Call("Ping", ""), RPC_E_VERSION_MISMATCH);
    EXPECT_EQ(object->Call("Ping", ""), RPC_E_DISCONNECTED);  // never read on
    object->Release();
}

TEST(IpcDeadline, NeverPassedAndLeftAsAPollTimeOut) {
    // poll takes -1 as no limit, so the value can be passed on unchanged.
    EXPECT_EQ(Deadline::Never().LeftMs(), -1);
    EXPECT_FALSE(Deadline::Never().Passed());
    EXPECT_TRUE(Deadline::In(0).Passed());
    EXPECT_TRUE(Deadline::In(-5).Passed());
    EXPECT_EQ(Deadline::In(-5).LeftMs(), 0);
    const int left = Deadline::In(60000).LeftMs();
    EXPECT_GT(left, 50000);
    EXPECT_LE(left, 60000);
    // 4294967294 ms is more than an int holds and is cut to INT_MAX, not wrapped to a negative
    // number.
    EXPECT_EQ(Deadline::In(0xFFFFFFFELL).LeftMs(), INT_MAX);  // the longest wait fits a poll
    EXPECT_EQ(Deadline::Never().EarlierOf(Deadline::In(0)).LeftMs(), 0);
    EXPECT_GT(Deadline::In(60000).EarlierOf(Deadline::Never()).LeftMs(), 50000);
    EXPECT_EQ(Deadline::In(60000).EarlierOf(Deadline::In(0)).LeftMs(), 0);
}

}  // namespace

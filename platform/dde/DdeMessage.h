// What a DDE client and server say to each other over their local channel
// (one message is one packet): a fixed header in host byte order (both ends
// run on this machine) followed by a text and the data bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/Channel.h"

namespace platform::dde {

enum class MessageKind : uint32_t {
    kConnect = 1,           // client: text = service, data = topic
    kConnectReply = 2,      // server: status 1 accepted, 0 refused
    kTransaction = 3,       // client: id, type, format, text = item, data
    kTransactionReply = 4,  // server: id, status = DDE_F* flags, data (requests)
    kLoad = 5,              // client, before connecting: how busy is the server?
    kLoadReply = 6,         // server: status = its conversations, and clients that asked
};

struct Message {
    MessageKind kind = MessageKind::kConnect;
    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t format = 0;
    uint32_t status = 0;
    std::string text;
    std::vector<unsigned char> data;
};

// Largest text plus data of one message; larger transactions are refused by
// the sender before anything is sent.
constexpr size_t kMaxPayload = 60 * 1024;
static_assert(kMaxPayload + 6 * sizeof(uint32_t) <= ipc::kMaxPayload, "a message fits one packet");

// kOtherVersion: the peer speaks another version of the protocol; it has been
// told, and the connection is to be dropped.
enum class ReceiveResult { kMessage, kNothing, kClosed, kOtherVersion };

// Sends one message on a non-blocking socket, waiting until the deadline for
// room. Never raises SIGPIPE. False when the peer is gone, the wait ran out
// (errno EAGAIN) or the message is too large.
bool SendMessage(int fd, const Message& message, const Deadline& deadline);

// Takes one message from a non-blocking socket if one is there. A peer that
// closed, a socket error or a malformed packet all give kClosed.
ReceiveResult ReceiveMessage(int fd, Message* message);

}  // namespace platform::dde

// The framing of every message between local peers (DDE conversations,
// automation calls): one message is one packet of a SOCK_SEQPACKET socket, an
// 8-byte header (a mark and the protocol version, in host byte order: both
// ends run on this machine) followed by the payload the protocol defines.
//
// A packet of another version is never read as one of ours: the receiver gets
// kOtherVersion, answers with an empty packet of its own version so that the
// peer learns why, and drops the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "loop/Deadline.h"

namespace platform::ipc {

// Raised whenever a payload changes meaning.
constexpr uint16_t kProtocolVersion = 1;

// Largest payload of one message; larger ones are refused by the sender
// before anything is sent.
constexpr size_t kMaxPayload = 64 * 1024;

// A part of a payload to send; the parts are sent as one packet.
struct Piece {
    const void* data;
    size_t size;
};

enum class Received {
    kMessage,       // payload and size are set
    kNothing,       // no packet is waiting
    kClosed,        // the peer closed, or the socket failed
    kOtherVersion,  // the peer speaks another version; version is set
    kMalformed,     // not a packet of this framing
};

struct Packet {
    const unsigned char* payload = nullptr;  // valid until the thread's next Receive
    size_t size = 0;
    uint16_t version = 0;
};

// Sends the pieces as one message on a non-blocking socket, waiting until the
// deadline for room. Never raises SIGPIPE. False with errno set: EMSGSIZE too
// large, EAGAIN the deadline passed, else the peer is gone.
bool Send(int fd, std::initializer_list<Piece> pieces, const Deadline& deadline);

// Takes one message from a non-blocking socket if one is there.
Received Receive(int fd, Packet* packet);

// Tells the peer of another version which one this side speaks (an empty
// packet of ours), before the caller drops the connection.
void RefuseVersion(int fd);

// "the peer speaks protocol version 2, this side version 1"
std::string VersionMismatch(uint16_t theirs);

}  // namespace platform::ipc

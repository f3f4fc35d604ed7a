// The messages between an automation client and a local server, one to a
// packet of the local channel: one type byte, then for a request its text
// fields (each a 32-bit little-endian length and the bytes), for a reply the
// 32-bit HRESULT.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "../posix/Win32Types.h"
#include "loop/Deadline.h"

namespace platform {

namespace wire {

constexpr char kHello = 'H';  // field: the class identifier asked for; reply S_OK when served here
constexpr char kPing = 'P';   // no fields; reply S_OK while the object is running
constexpr char kCall = 'C';   // fields: method, argument; reply the method's result
constexpr char kReply = 'R';

struct Message {
    char type = 0;
    std::vector<std::string> fields;  // requests
    HRESULT result = 0;               // replies
};

std::string EncodeRequest(char type, const std::vector<std::string>& fields);
std::string EncodeReply(HRESULT result);

enum class Received { kMessage, kNothing, kClosed, kOtherVersion, kMalformed };

// Sends one encoded message, waiting until the deadline for room. False when
// the peer is gone, the wait ran out or the message is too large.
bool Send(int fd, const std::string& encoded, const Deadline& deadline);

// Takes one message from a non-blocking socket if one is there. A peer of
// another protocol version is told so (kOtherVersion); the caller drops it.
Received Receive(int fd, Message* message);

}  // namespace wire

}  // namespace platform

// The messages between an automation client and a local server, over a
// connected Unix stream socket. A frame is a 32-bit little-endian payload
// length and the payload: one type byte, then for a request its text fields
// (each a 32-bit little-endian length and the bytes), for a reply the 32-bit
// HRESULT.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "../posix/Win32Types.h"

namespace platform {

namespace wire {

constexpr char kHello = 'H';  // field: the class identifier asked for; reply S_OK when served here
constexpr char kPing = 'P';   // no fields; reply S_OK while the object is running
constexpr char kCall = 'C';   // fields: method, argument; reply the method's result
constexpr char kReply = 'R';

// Larger frames are refused: nothing this system sends comes near it.
constexpr size_t kMaxPayload = 1 << 20;

struct Message {
    char type = 0;
    std::vector<std::string> fields;  // requests
    HRESULT result = 0;               // replies
};

std::string EncodeRequest(char type, const std::vector<std::string>& fields);
std::string EncodeReply(HRESULT result);

// Collects bytes as they arrive and cuts them into messages.
class MessageReader {
public:
    enum class Status { NeedMore, Ready, Bad };
    void Append(const char* data, size_t size);
    // Takes the next whole message off the buffer; Bad for a malformed frame.
    Status Next(Message* message);

private:
    std::string buffer_;
};

// Sends all of data (no SIGPIPE). False when the peer is gone or the socket failed.
bool SendAll(int fd, const std::string& data);

}  // namespace wire

}  // namespace platform

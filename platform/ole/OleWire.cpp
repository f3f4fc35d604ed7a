/*
 * Turns requests and replies into payloads and back, and passes them through the ipc channel. A
 * payload starts with a type byte; a reply then carries a four-byte result, any other type a run
 * of length-prefixed fields. Callers encode first and hand the result to Send, while Receive
 * parses what arrives.
 */
#include "OleWire.h"

#include <cstdio>

#include "ipc/Channel.h"
#include "ipc/Trace.h"

namespace platform {

namespace wire {

namespace {

// Lowest byte first, whatever the host's own order: 0x0102 goes out as 02 01 00 00.
void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does no bounds check: the caller makes sure that four bytes remain at pos.
uint32_t GetU32(const std::string& in, size_t pos) {
    uint32_t v = 0;
    // Without the unsigned char step, a byte of 0x80 or more could sign-extend and set the higher
    // bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    return v;
}

// Method names and sizes only: an argument may hold anything.
void TraceMessage(const char* direction, const Message& message) {
    if (!ipc::Tracing()) return;
    std::string line = std::string(direction) + " " + message.type;
    if (message.type == kReply) {
        char result[16];
        std::snprintf(result, sizeof result, " 0x%08X", static_cast<unsigned>(message.result));
        line += result;
    } else if (message.type == kCall && message.fields.size() == 2) {
        line += " " + message.fields[0] + " argument " + std::to_string(message.fields[1].size()) + " bytes";
    } else {
        line += " " + std::to_string(message.fields.size()) + " fields";
    }
    ipc::Trace("ole", line);
}

bool ParsePayload(const std::string& payload, Message* message) {
    if (payload.empty()) return false;
    Message parsed;
    parsed.type = payload[0];
    if (parsed.type == kReply) {
        if (payload.size() != 5) return false;
        parsed.result = static_cast<HRESULT>(GetU32(payload, 1));
        *message = parsed;
        return true;
    }
    // A call with the fields "Open" and "" takes 13 bytes, and pos goes 1, 9, 13.
    size_t pos = 1;
    while (pos < payload.size()) {
        if (payload.size() - pos < 4) return false;
        uint32_t len = GetU32(payload, pos);
        pos += 4;
        // Comparing with what remains, rather than adding len to pos, cannot overflow on a huge
        // length.
        if (len > payload.size() - pos) return false;
        parsed.fields.push_back(payload.substr(pos, len));
        pos += len;
    }
    *message = parsed;
    return true;
}

}  // namespace

// No field count is written, as the reader goes on to the payload's end; a request without fields
// is one byte.
std::string EncodeRequest(char type, const std::vector<std::string>& fields) {
    std::string payload(1, type);
    for (const std::string& field : fields) {
        PutU32(&payload, static_cast<uint32_t>(field.size()));
        payload += field;
    }
    return payload;
}

std::string EncodeReply(HRESULT result) {
    std::string payload(1, kReply);
    PutU32(&payload, static_cast<uint32_t>(result));
    return payload;
}

bool Send(int fd, const std::string& encoded, const Deadline& deadline) {
    if (ipc::Tracing()) {
        Message message;
        if (ParsePayload(encoded, &message)) TraceMessage("send", message);
    }
    return ipc::Send(fd, {{encoded.data(), encoded.size()}}, deadline);
}

Received Receive(int fd, Message* message) {
    ipc::Packet packet;
    switch (ipc::Receive(fd, &packet)) {
        case ipc::Received::kMessage:
            break;
        case ipc::Received::kNothing:
            return Received::kNothing;
        case ipc::Received::kClosed:
            return Received::kClosed;
        case ipc::Received::kOtherVersion:
            ipc::Trace("ole", "refused: " + ipc::VersionMismatch(packet.version));
            ipc::RefuseVersion(fd);
            return Received::kOtherVersion;
        case ipc::Received::kMalformed:
            return Received::kMalformed;
    }
    // The explicit size keeps zero bytes inside a field.
    if (!ParsePayload(std::string(reinterpret_cast<const char*>(packet.payload), packet.size), message))
        return Received::kMalformed;
    TraceMessage("received", *message);
    return Received::kMessage;
}

}  // namespace wire

}  // namespace platform

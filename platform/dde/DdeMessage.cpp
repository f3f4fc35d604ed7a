/*
 * Turns a Message into one packet and back. SendMessage lays header, text and data end to end;
 * ReceiveMessage checks the sizes and the kind before it fills the caller's Message, which stays
 * untouched unless the result is kMessage. The header holds no data length: the data is whatever
 * follows the text. Both directions write a trace line when tracing is on.
 */
#include "DdeMessage.h"

#include <cstring>

#include "ipc/Trace.h"

namespace platform::dde {

namespace {

// Six 32-bit fields make 24 bytes without padding, and they travel as they lie in memory. Changing
// their order, size or number changes the protocol, and the size assertion beside kMaxPayload
// counts six of them.
struct Header {
    uint32_t kind;
    uint32_t id;
    uint32_t type;
    uint32_t format;
    uint32_t status;
    uint32_t textLength;
};

const char* KindName(uint32_t kind) {
    switch (static_cast<MessageKind>(kind)) {
        case MessageKind::kConnect:
            return "connect";
        case MessageKind::kConnectReply:
            return "connect-reply";
        case MessageKind::kTransaction:
            return "transaction";
        case MessageKind::kTransactionReply:
            return "transaction-reply";
        case MessageKind::kLoad:
            return "load";
        case MessageKind::kLoadReply:
            return "load-reply";
    }
    return "unknown";
}

// Names, numbers and sizes only: the data of an execute or a poke is the
// application's own.
void TraceMessage(const char* direction, const Message& message) {
    // Leaves before the line is built, so messages cost no string work while tracing is off.
    if (!ipc::Tracing()) return;
    std::string line = std::string(direction) + " " + KindName(static_cast<uint32_t>(message.kind)) + " id " +
                       std::to_string(message.id) + " type " + std::to_string(message.type) + " status " +
                       std::to_string(message.status) + " text \"" + message.text + "\" data " +
                       std::to_string(message.data.size()) + " bytes";
    // A connect carries its topic in the data bytes, so here they are a name and may be shown.
    if (message.kind == MessageKind::kConnect)
        line += " topic \"" + std::string(message.data.begin(), message.data.end()) + "\"";
    ipc::Trace("dde", line);
}

}  // namespace

bool SendMessage(int fd, const Message& message, const Deadline& deadline) {
    // This refusal sets no errno, so a caller that reads errno after a failure has to check the
    // size first, as DdeClientTransaction does.
    if (message.text.size() + message.data.size() > kMaxPayload) return false;
    Header header{
        static_cast<uint32_t>(message.kind),       message.id, message.type, message.format, message.status,
        static_cast<uint32_t>(message.text.size())};
    TraceMessage("send", message);
    return ipc::Send(fd,
                     {{&header, sizeof header},
                      {message.text.data(), message.text.size()},
                      {message.data.data(), message.data.size()}},
                     deadline);
}

ReceiveResult ReceiveMessage(int fd, Message* message) {
    ipc::Packet packet;
    switch (ipc::Receive(fd, &packet)) {
        case ipc::Received::kMessage:
            break;
        case ipc::Received::kNothing:
            return ReceiveResult::kNothing;
        case ipc::Received::kOtherVersion:
            ipc::Trace("dde", "refused: " + ipc::VersionMismatch(packet.version));
            // The peer is told before the result is returned, because callers close the socket on
            // kOtherVersion.
            ipc::RefuseVersion(fd);
            return ReceiveResult::kOtherVersion;
        case ipc::Received::kClosed:
        case ipc::Received::kMalformed:
            return ReceiveResult::kClosed;
    }
    const size_t size = packet.size;
    if (size < sizeof(Header)) return ReceiveResult::kClosed;
    Header header;
    // Copied out rather than cast in place, as the payload need not be aligned for a Header.
    std::memcpy(&header, packet.payload, sizeof header);
    // The subtraction cannot wrap, since shorter packets were turned away above. In a 40-byte
    // packet 16 bytes follow the header: a textLength of 5 leaves 11 data bytes, while 17 is
    // refused.
    if (header.textLength > size - sizeof header) return ReceiveResult::kClosed;
    // The range test relies on the kinds being numbered without gaps; a kind added after
    // kLoadReply must become the new upper bound, or it is refused here.
    if (header.kind < static_cast<uint32_t>(MessageKind::kConnect) ||
        header.kind > static_cast<uint32_t>(MessageKind::kLoadReply))
        return ReceiveResult::kClosed;
    message->kind = static_cast<MessageKind>(header.kind);
    message->id = header.id;
    message->type = header.type;
    message->format = header.format;
    message->status = header.status;
    const unsigned char* text = packet.payload + sizeof header;
    message->text.assign(reinterpret_cast<const char*>(text), header.textLength);
    message->data.assign(text + header.textLength, packet.payload + size);
    TraceMessage("received", *message);
    return ReceiveResult::kMessage;
}

}  // namespace platform::dde

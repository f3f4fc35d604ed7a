#include "DdeMessage.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform::dde {

namespace {

struct Header {
    uint32_t kind;
    uint32_t id;
    uint32_t type;
    uint32_t format;
    uint32_t status;
    uint32_t textLength;
};

}  // namespace

bool SendMessage(int fd, const Message& message, int timeoutMs) {
    if (message.text.size() + message.data.size() > kMaxPayload) return false;
    Header header{
        static_cast<uint32_t>(message.kind),       message.id, message.type, message.format, message.status,
        static_cast<uint32_t>(message.text.size())};
    std::vector<unsigned char> packet(sizeof header + message.text.size() + message.data.size());
    std::memcpy(packet.data(), &header, sizeof header);
    if (!message.text.empty())
        std::memcpy(packet.data() + sizeof header, message.text.data(), message.text.size());
    if (!message.data.empty())
        std::memcpy(packet.data() + sizeof header + message.text.size(), message.data.data(),
                    message.data.size());

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ssize_t sent = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(packet.size())) return true;
        if (sent >= 0) return false;  // a packet goes whole or not at all
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(left.count()));
    }
}

ReceiveResult ReceiveMessage(int fd, Message* message) {
    // One receive buffer per thread, so that a message costs no allocation.
    static thread_local std::vector<unsigned char> packet(sizeof(Header) + kMaxPayload);
    ssize_t got;
    do {
        got = ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReceiveResult::kNothing;
    if (got <= 0) return ReceiveResult::kClosed;
    size_t size = static_cast<size_t>(got);
    if (size > packet.size() || size < sizeof(Header)) return ReceiveResult::kClosed;

    Header header;
    std::memcpy(&header, packet.data(), sizeof header);
    if (header.textLength > size - sizeof header) return ReceiveResult::kClosed;
    if (header.kind < static_cast<uint32_t>(MessageKind::kConnect) ||
        header.kind > static_cast<uint32_t>(MessageKind::kTransactionReply))
        return ReceiveResult::kClosed;
    message->kind = static_cast<MessageKind>(header.kind);
    message->id = header.id;
    message->type = header.type;
    message->format = header.format;
    message->status = header.status;
    const unsigned char* text = packet.data() + sizeof header;
    message->text.assign(reinterpret_cast<const char*>(text), header.textLength);
    const unsigned char* end = packet.data() + size;
    message->data.assign(text + header.textLength, end);
    return ReceiveResult::kMessage;
}

}  // namespace platform::dde

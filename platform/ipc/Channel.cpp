/*
 * Puts a fixed header in front of each outgoing payload and checks that header on each incoming
 * packet before handing out the payload. Sending gathers the caller's pieces into one packet
 * without copying them together and retries until the deadline; receiving never waits and returns
 * a view into a buffer that the thread's next receive overwrites.
 */
#include "Channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::ipc {

namespace {

constexpr uint32_t kMark = 0x5049564E;  // "NVIP"

struct Header {
    uint32_t mark;
    uint16_t version;
    uint16_t reserved;
};

}  // namespace

bool Send(int fd, std::initializer_list<Piece> pieces, const Deadline& deadline) {
    Header header{kMark, kProtocolVersion, 0};
    iovec parts[8];
    size_t count = 0;
    size_t total = 0;
    parts[count++] = iovec{&header, sizeof header};
    for (const Piece& piece : pieces) {
        // The header takes one of the eight slots, leaving seven for pieces that are not empty.
        // The test precedes the skip below, so once the slots are full even an empty piece is
        // refused.
        if (count == sizeof parts / sizeof parts[0]) {
            errno = EMSGSIZE;
            return false;
        }
        if (piece.size == 0) continue;
        parts[count++] = iovec{const_cast<void*>(piece.data), piece.size};
        total += piece.size;
    }
    if (total > kMaxPayload) {
        errno = EMSGSIZE;
        return false;
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    for (;;) {
        ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(sizeof header + total)) return true;
        if (sent >= 0) {  // a packet goes whole or not at all
            errno = EPIPE;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        int left = deadline.LeftMs();
        if (left == 0) {
            errno = EAGAIN;
            return false;
        }
        // The result of poll is not needed: after room, a timeout or a signal the loop tries
        // sendmsg again, and LeftMs decides when to give up.
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, left);
    }
}

Received Receive(int fd, Packet* packet) {
    // One receive buffer per thread, so that a message costs no allocation.
    static thread_local std::vector<unsigned char> buffer(sizeof(Header) + kMaxPayload);
    ssize_t got;
    do {
        // MSG_TRUNC makes recv return the packet's real length even when it exceeds the buffer,
        // which the size check further down relies on.
        got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::kNothing;
    if (got <= 0) return Received::kClosed;
    const size_t size = static_cast<size_t>(got);
    if (size < sizeof(Header)) return Received::kMalformed;
    Header header;
    std::memcpy(&header, buffer.data(), sizeof header);
    if (header.mark != kMark) return Received::kMalformed;
    // The version is stored before it is compared, so the caller can name it in a mismatch
    // message. It is also compared before the size limit, so an oversized packet of another
    // version is reported as kOtherVersion, not as malformed.
    packet->version = header.version;
    if (header.version != kProtocolVersion) return Received::kOtherVersion;
    if (size > buffer.size()) return Received::kMalformed;  // larger than any sender makes
    packet->payload = buffer.data() + sizeof header;
    packet->size = size - sizeof header;
    return Received::kMessage;
}

void RefuseVersion(int fd) { Send(fd, {}, Deadline::In(0)); }

std::string VersionMismatch(uint16_t theirs) {
    return "the peer speaks protocol version " + std::to_string(theirs) + ", this side version " +
           std::to_string(kProtocolVersion);
}

}  // namespace platform::ipc

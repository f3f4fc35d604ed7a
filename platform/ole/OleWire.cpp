#include "OleWire.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

namespace wire {

namespace {

void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const std::string& in, size_t pos) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    return v;
}

std::string Frame(const std::string& payload) {
    std::string frame;
    PutU32(&frame, static_cast<uint32_t>(payload.size()));
    return frame + payload;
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
    size_t pos = 1;
    while (pos < payload.size()) {
        if (payload.size() - pos < 4) return false;
        uint32_t len = GetU32(payload, pos);
        pos += 4;
        if (len > payload.size() - pos) return false;
        parsed.fields.push_back(payload.substr(pos, len));
        pos += len;
    }
    *message = parsed;
    return true;
}

}  // namespace

std::string EncodeRequest(char type, const std::vector<std::string>& fields) {
    std::string payload(1, type);
    for (const std::string& field : fields) {
        PutU32(&payload, static_cast<uint32_t>(field.size()));
        payload += field;
    }
    return Frame(payload);
}

std::string EncodeReply(HRESULT result) {
    std::string payload(1, kReply);
    PutU32(&payload, static_cast<uint32_t>(result));
    return Frame(payload);
}

void MessageReader::Append(const char* data, size_t size) { buffer_.append(data, size); }

MessageReader::Status MessageReader::Next(Message* message) {
    if (buffer_.size() < 4) return Status::NeedMore;
    uint32_t len = GetU32(buffer_, 0);
    if (len > kMaxPayload) return Status::Bad;
    if (buffer_.size() - 4 < len) return Status::NeedMore;
    std::string payload = buffer_.substr(4, len);
    buffer_.erase(0, 4 + static_cast<size_t>(len));
    return ParsePayload(payload, message) ? Status::Ready : Status::Bad;
}

bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace wire

}  // namespace platform

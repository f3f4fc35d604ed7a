// The client side: connecting to a service and synchronous transactions. While
// a call waits for its answer it keeps the thread's event loop turning, so the
// thread's own callbacks and servers go on being served.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "DdeMessage.h"
#include "DdeRegistry.h"
#include "ServiceSocketPath.h"
#include "ipc/Endpoint.h"

namespace platform::dde {

namespace {

// How long a connect waits for a server that does not answer.
constexpr int kConnectTimeoutMs = 30000;
// TIMEOUT_ASYNC is taken as the longest synchronous wait.
constexpr DWORD kLongestTimeoutMs = 0xFFFFFFFE;

enum class WaitResult { kAnswer, kTimeout, kClosed, kGone };

// Waits for the answer of the given kind and transaction id on fd. Answers to
// earlier transactions that timed out arrive late and are dropped here.
WaitResult WaitForAnswer(int fd, MessageKind kind, uint32_t id, const Deadline& deadline,
                         const std::function<bool()>& stillOpen, Message* answer) {
    for (;;) {
        bool readable = EventLoop::ForThisThread().RunOnceWaitingFor(fd, POLLIN, deadline.LeftMs());
        if (!stillOpen()) return WaitResult::kGone;
        if (!readable) {
            if (deadline.Passed()) return WaitResult::kTimeout;
            continue;
        }
        for (;;) {
            ReceiveResult result = ReceiveMessage(fd, answer);
            if (result == ReceiveResult::kClosed || result == ReceiveResult::kOtherVersion)
                return WaitResult::kClosed;
            if (result == ReceiveResult::kNothing) break;
            if (answer->kind == kind && answer->id == id) return WaitResult::kAnswer;
        }
    }
}

// The partner of a client conversation is gone: the handle stays until
// DdeDisconnect, and the instance's callback hears of it.
void MarkServerGone(Instance& instance, const std::shared_ptr<Conversation>& conversation) {
    if (conversation->fd < 0) return;
    ::close(conversation->fd);
    conversation->fd = -1;
    instance.callback(XTYP_DISCONNECT, 0, conversation->handle, nullptr, nullptr, nullptr, 0, 0);
}

UINT TimeoutError(UINT type) {
    switch (type) {
        case XTYP_POKE:
            return DMLERR_POKEACKTIMEOUT;
        case XTYP_REQUEST:
            return DMLERR_DATAACKTIMEOUT;
        default:
            return DMLERR_EXECACKTIMEOUT;
    }
}

// Marks the instance busy with a synchronous call for the length of a scope.
class TransactionScope {
public:
    explicit TransactionScope(Instance& instance) : instance_(instance) { instance_.inTransaction = true; }
    ~TransactionScope() { instance_.inTransaction = false; }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

private:
    Instance& instance_;
};

}  // namespace

}  // namespace platform::dde

using namespace platform::dde;

HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, PCONVCONTEXT /*pCC*/) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return nullptr;
    std::string service;
    std::string topic;
    if (hszService == nullptr || !instance->atoms.Text(hszService, &service) ||
        (hszTopic != nullptr && !instance->atoms.Text(hszTopic, &topic))) {
        instance->lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    if (instance->inTransaction) {
        instance->lastError = DMLERR_REENTRANCY;
        return nullptr;
    }
    TransactionScope busy(*instance);
    instance->lastError = DMLERR_NO_CONV_ESTABLISHED;  // until the server accepts

    std::string path = ServiceSocketPath(service);
    if (path.empty()) return nullptr;
    const platform::Deadline deadline = platform::Deadline::In(kConnectTimeoutMs);
    int fd = platform::ipc::Endpoint::Connect(path, deadline);
    if (fd < 0) return nullptr;
    Message request;
    request.kind = MessageKind::kConnect;
    request.text = service;
    request.data.assign(topic.begin(), topic.end());
    Message answer;
    bool accepted = SendMessage(fd, request, deadline) &&
                    WaitForAnswer(
                        fd, MessageKind::kConnectReply, 0, deadline, [] { return true; }, &answer) ==
                        WaitResult::kAnswer &&
                    answer.status == 1;
    if (!accepted) {
        ::close(fd);
        return nullptr;
    }
    instance->lastError = DMLERR_NO_ERROR;
    auto conversation = DdeRegistry::Get().AddConversation(idInst, fd, false);
    conversation->service = instance->atoms.Add(service);
    conversation->topic = topic.empty() ? nullptr : instance->atoms.Add(topic);
    return conversation->handle;
}

BOOL DdeDisconnect(HCONV hConv) {
    auto conversation = DdeRegistry::Get().FindConversation(hConv);
    if (!conversation) return FALSE;
    DropConversation(conversation);
    return TRUE;
}

HDDEDATA DdeClientTransaction(LPBYTE pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt, UINT wType,
                              DWORD dwTimeout, LPDWORD pdwResult) {
    if (pdwResult != nullptr) *pdwResult = 0;
    auto conversation = DdeRegistry::Get().FindConversation(hConv);
    if (!conversation || conversation->server) return nullptr;
    auto instance = DdeRegistry::Get().FindInstance(conversation->instance);
    if (!instance) return nullptr;
    if (wType != XTYP_EXECUTE && wType != XTYP_POKE && wType != XTYP_REQUEST) {
        instance->lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    if (instance->inTransaction) {
        instance->lastError = DMLERR_REENTRANCY;
        return nullptr;
    }
    if (conversation->fd < 0) {
        instance->lastError = DMLERR_NO_CONV_ESTABLISHED;
        return nullptr;
    }
    Message request;
    request.kind = MessageKind::kTransaction;
    request.type = wType;
    request.format = wFmt;
    if (hszItem != nullptr && !instance->atoms.Text(hszItem, &request.text)) {
        instance->lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    if (pData != nullptr && cbData != 0) request.data.assign(pData, pData + cbData);
    if (request.text.size() + request.data.size() > kMaxPayload) {
        instance->lastError = DMLERR_MEMORY_ERROR;
        return nullptr;
    }
    TransactionScope busy(*instance);
    request.id = conversation->nextTransaction++;
    if (request.id == 0) request.id = conversation->nextTransaction++;

    DWORD timeout = dwTimeout == TIMEOUT_ASYNC ? kLongestTimeoutMs : dwTimeout;
    const platform::Deadline deadline = platform::Deadline::In(timeout);
    if (!SendMessage(conversation->fd, request, deadline)) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            instance->lastError = TimeoutError(wType);
        } else {
            instance->lastError = DMLERR_SERVER_DIED;
            MarkServerGone(*instance, conversation);
        }
        return nullptr;
    }
    Message answer;
    auto stillOpen = [hConv, fd = conversation->fd] {
        auto current = DdeRegistry::Get().FindConversation(hConv);
        return current && current->fd == fd;
    };
    switch (WaitForAnswer(conversation->fd, MessageKind::kTransactionReply, request.id, deadline, stillOpen,
                          &answer)) {
        case WaitResult::kTimeout:
            instance->lastError = TimeoutError(wType);
            return nullptr;
        case WaitResult::kClosed:
            instance->lastError = DMLERR_SERVER_DIED;
            MarkServerGone(*instance, conversation);
            return nullptr;
        case WaitResult::kGone:
            instance->lastError = DMLERR_NO_CONV_ESTABLISHED;
            return nullptr;
        case WaitResult::kAnswer:
            break;
    }
    if (pdwResult != nullptr) *pdwResult = answer.status;
    if (answer.status & DDE_FACK) {
        if (wType == XTYP_REQUEST) return DdeRegistry::Get().AddData(std::move(answer.data), false, false);
        return reinterpret_cast<HDDEDATA>(1);
    }
    instance->lastError = (answer.status & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
    return nullptr;
}

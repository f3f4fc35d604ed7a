// The client side: connecting to a service (to one of its servers, or to
// each of them) and transactions; asynchronous ones are started here and
// completed by DdeAsyncTransaction. While
// a call waits for its answer it keeps the thread's event loop turning, so the
// thread's own callbacks and servers go on being served.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "DdeAsyncTransaction.h"
#include "DdeMessage.h"
#include "DdeRegistry.h"
#include "ServiceSocketPath.h"
#include "ipc/Endpoint.h"
#include "ipc/PeerProcess.h"

namespace platform::dde {

namespace {

// How long a connect waits for a server that does not answer.
constexpr int kConnectTimeoutMs = 30000;

enum class WaitResult { kAnswer, kTimeout, kClosed, kGone };

// Waits for the answer of the given kind and transaction id on fd. Answers to
// earlier transactions that timed out arrive late and are dropped here.
// Answers to asynchronous transactions of the conversation (when given) go to
// the callback. Given a peer, a server that does not run at all (stopped, or
// frozen) times the wait out before its deadline.
WaitResult WaitForAnswer(int fd, MessageKind kind, uint32_t id, const Deadline& deadline,
                         const std::function<bool()>& stillOpen, Message* answer,
                         const std::shared_ptr<Conversation>& conversation = nullptr,
                         ipc::PeerProcess* peer = nullptr) {
    for (;;) {
        int left = deadline.LeftMs();
        if (peer != nullptr && (left < 0 || left > ipc::PeerProcess::kLookEveryMs))
            left = ipc::PeerProcess::kLookEveryMs;
        bool readable = EventLoop::ForThisThread().RunOnceWaitingFor(fd, POLLIN, left);
        if (!stillOpen()) return WaitResult::kGone;
        if (!readable) {
            if (deadline.Passed()) return WaitResult::kTimeout;
            if (peer != nullptr && peer->StoppedTooLong()) return WaitResult::kTimeout;
            continue;
        }
        for (;;) {
            ReceiveResult result = ReceiveMessage(fd, answer);
            if (result == ReceiveResult::kClosed || result == ReceiveResult::kOtherVersion)
                return WaitResult::kClosed;
            if (result == ReceiveResult::kNothing) break;
            if (answer->kind == kind && answer->id == id) return WaitResult::kAnswer;
            if (conversation && CompleteAsyncTransaction(conversation, *answer) && !stillOpen())
                return WaitResult::kGone;
        }
    }
}

// The partner of a client conversation is gone: the handle stays until
// DdeDisconnect, and the instance's callback hears of it.
void MarkServerGone(Instance& instance, const std::shared_ptr<Conversation>& conversation) {
    if (conversation->fd < 0) return;
    PauseAsyncWatch(conversation);
    conversation->pending.clear();
    ::close(conversation->fd);
    conversation->fd = -1;
    instance.callback(XTYP_DISCONNECT, 0, conversation->handle, nullptr, nullptr, nullptr, 0, 0);
}

// Asks a server just reached how many conversations it has. A server that
// does not run is passed over, so that it holds up no connect.
bool AskLoad(int fd, const Deadline& deadline, uint32_t* load) {
    Message request;
    request.kind = MessageKind::kLoad;
    Message answer;
    ipc::PeerProcess peer(fd);
    if (!SendMessage(fd, request, deadline) ||
        WaitForAnswer(
            fd, MessageKind::kLoadReply, 0, deadline, [] { return true; }, &answer, nullptr, &peer) !=
            WaitResult::kAnswer)
        return false;
    *load = answer.status;
    return true;
}

// Asks a server just reached for a conversation on the topic.
bool Join(int fd, const std::string& service, const std::string& topic, const Deadline& deadline) {
    Message request;
    request.kind = MessageKind::kConnect;
    request.text = service;
    request.data.assign(topic.begin(), topic.end());
    Message answer;
    ipc::PeerProcess peer(fd);
    return SendMessage(fd, request, deadline) &&
           WaitForAnswer(
               fd, MessageKind::kConnectReply, 0, deadline, [] { return true; }, &answer, nullptr, &peer) ==
               WaitResult::kAnswer &&
           answer.status == 1;
}

HCONV AddClientConversation(Instance& instance, int fd, const std::string& path, const std::string& service,
                            const std::string& topic) {
    auto conversation = DdeRegistry::Get().AddConversation(instance.id, fd, false);
    conversation->serverPath = path;
    conversation->service = instance.atoms.Add(service);
    conversation->topic = topic.empty() ? nullptr : instance.atoms.Add(topic);
    return conversation->handle;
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

namespace {

// The service and topic names of a connect (no topic: any); false, with the
// instance's error set, when a handle names no string.
bool ConnectNames(platform::dde::Instance& instance, HSZ hszService, HSZ hszTopic, std::string* service, std::string* topic) {
    if (hszService == nullptr || !instance.atoms.Text(hszService, service) ||
        (hszTopic != nullptr && !instance.atoms.Text(hszTopic, topic))) {
        instance.lastError = DMLERR_INVALIDPARAMETER;
        return false;
    }
    return true;
}

}  // namespace

using namespace platform::dde;

HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, PCONVCONTEXT /*pCC*/) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return nullptr;
    std::string service;
    std::string topic;
    if (!ConnectNames(*instance, hszService, hszTopic, &service, &topic)) return nullptr;
    if (instance->inTransaction) {
        instance->lastError = DMLERR_REENTRANCY;
        return nullptr;
    }
    TransactionScope busy(*instance);
    instance->lastError = DMLERR_NO_CONV_ESTABLISHED;  // until a server accepts

    const platform::Deadline deadline = platform::Deadline::In(kConnectTimeoutMs);
    std::vector<std::string> paths = ServerSocketPaths(service);
    // With several servers, the first idle one that accepts is taken, else
    // the least busy one that accepts.
    struct Candidate {
        uint32_t load;
        std::string path;
        int fd;
    };
    std::vector<Candidate> busyOnes;
    HCONV chosen = nullptr;
    for (const std::string& path : paths) {
        int fd = platform::ipc::Endpoint::Connect(path, deadline);
        if (fd < 0) continue;  // a server that died, or one of another user
        uint32_t load = 0;
        if (paths.size() > 1 && !AskLoad(fd, deadline, &load)) {
            ::close(fd);
            continue;
        }
        if (load > 0) {
            busyOnes.push_back(Candidate{load, path, fd});
        } else if (Join(fd, service, topic, deadline)) {
            chosen = AddClientConversation(*instance, fd, path, service, topic);
            break;
        } else {
            ::close(fd);
        }
    }
    std::stable_sort(busyOnes.begin(), busyOnes.end(),
                     [](const Candidate& a, const Candidate& b) { return a.load < b.load; });
    for (const Candidate& candidate : busyOnes) {
        if (chosen == nullptr && Join(candidate.fd, service, topic, deadline))
            chosen = AddClientConversation(*instance, candidate.fd, candidate.path, service, topic);
        else
            ::close(candidate.fd);
    }
    if (chosen != nullptr) instance->lastError = DMLERR_NO_ERROR;
    return chosen;
}

HCONVLIST DdeConnectList(DWORD idInst, HSZ hszService, HSZ hszTopic, HCONVLIST hConvList,
                         PCONVCONTEXT /*pCC*/) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return nullptr;
    std::string service;
    std::string topic;
    if (!ConnectNames(*instance, hszService, hszTopic, &service, &topic)) return nullptr;
    if (hConvList != nullptr && !DdeRegistry::Get().IsList(hConvList, idInst)) {
        instance->lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    if (instance->inTransaction) {
        instance->lastError = DMLERR_REENTRANCY;
        return nullptr;
    }
    TransactionScope busy(*instance);
    // A list given again keeps its live conversations and gains the servers
    // it does not reach yet.
    HCONVLIST list = hConvList != nullptr ? hConvList : DdeRegistry::Get().AddList(idInst);
    std::vector<std::string> reached;
    for (HCONV member : DdeRegistry::Get().ListMembers(list)) {
        auto conversation = DdeRegistry::Get().FindConversation(member);
        if (conversation && conversation->fd >= 0) reached.push_back(conversation->serverPath);
    }
    const platform::Deadline deadline = platform::Deadline::In(kConnectTimeoutMs);
    for (const std::string& path : ServerSocketPaths(service)) {
        if (std::find(reached.begin(), reached.end(), path) != reached.end()) continue;
        int fd = platform::ipc::Endpoint::Connect(path, deadline);
        if (fd < 0) continue;
        if (!Join(fd, service, topic, deadline)) {
            ::close(fd);
            continue;
        }
        DdeRegistry::Get().AddToList(list, AddClientConversation(*instance, fd, path, service, topic));
    }
    if (DdeRegistry::Get().ListMembers(list).empty()) {
        DdeRegistry::Get().RemoveList(list);
        instance->lastError = DMLERR_NO_CONV_ESTABLISHED;
        return nullptr;
    }
    instance->lastError = DMLERR_NO_ERROR;
    return list;
}

HCONV DdeQueryNextServer(HCONVLIST hConvList, HCONV hConvPrev) {
    std::vector<HCONV> members = DdeRegistry::Get().ListMembers(hConvList);
    auto next = members.begin();
    if (hConvPrev != nullptr) {
        next = std::find(members.begin(), members.end(), hConvPrev);
        if (next == members.end()) return nullptr;
        ++next;
    }
    return next == members.end() ? nullptr : *next;
}

BOOL DdeDisconnectList(HCONVLIST hConvList) {
    if (!DdeRegistry::Get().IsList(hConvList, 0)) return FALSE;
    for (HCONV member : DdeRegistry::Get().ListMembers(hConvList)) {
        if (auto conversation = DdeRegistry::Get().FindConversation(member)) DropConversation(conversation);
    }
    DdeRegistry::Get().RemoveList(hConvList);
    return TRUE;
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
    request.id = conversation->nextTransaction++;
    if (request.id == 0) request.id = conversation->nextTransaction++;
    if (dwTimeout == TIMEOUT_ASYNC) return StartAsyncTransaction(*instance, conversation, request, pdwResult);

    TransactionScope busy(*instance);
    const platform::Deadline deadline = platform::Deadline::In(dwTimeout);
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
    PauseAsyncWatch(conversation);
    WaitResult waited = WaitForAnswer(conversation->fd, MessageKind::kTransactionReply, request.id, deadline,
                                      stillOpen, &answer, conversation);
    if (stillOpen()) ResumeAsyncWatch(conversation);
    switch (waited) {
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

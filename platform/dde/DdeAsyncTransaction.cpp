/*
 * Sends client requests without waiting for them and later delivers the answers to the instance's
 * callback. StartAsyncTransaction files each request under its id in the conversation's pending
 * map and has the instance's event loop watch the socket. When the socket turns readable,
 * OnAnswerReady drains it and CompleteAsyncTransaction matches each answer to its entry by id. A
 * synchronous call brackets its own wait with PauseAsyncWatch and ResumeAsyncWatch, so that the
 * loop's watch does not take messages that call is waiting for.
 */
#include "DdeAsyncTransaction.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform::dde {

namespace {

// How long sending an asynchronous request may wait for room.
constexpr int kSendTimeoutMs = 10000;

void OnAnswerReady(HCONV handle, int fd);

void Watch(const std::shared_ptr<Conversation>& conversation) {
    auto instance = DdeRegistry::Get().FindInstance(conversation->instance);
    if (!instance || conversation->fd < 0 || conversation->watched) return;
    HCONV handle = conversation->handle;
    // The watch captures the handle rather than the shared pointer, so it does not keep a dropped
    // conversation alive; OnAnswerReady looks the handle up afresh on each event.
    instance->loop->AddWatch(conversation->fd, POLLIN,
                             [handle](int ready, short) { OnAnswerReady(handle, ready); });
    conversation->watched = true;
}

void Unwatch(const std::shared_ptr<Conversation>& conversation) {
    if (!conversation->watched) return;
    if (auto instance = DdeRegistry::Get().FindInstance(conversation->instance))
        instance->loop->RemoveWatch(conversation->fd);
    conversation->watched = false;
}

// The watch has to go before the close, because it is removed by descriptor number and the system
// may give that number out again. By the time the callback hears XTYP_DISCONNECT, fd is -1 and
// nothing is pending, so the dropped requests get no XTYP_XACT_COMPLETE.
void ServerGone(const std::shared_ptr<Conversation>& conversation) {
    Unwatch(conversation);
    ::close(conversation->fd);
    conversation->fd = -1;
    conversation->pending.clear();
    if (auto instance = DdeRegistry::Get().FindInstance(conversation->instance))
        instance->callback(XTYP_DISCONNECT, 0, conversation->handle, nullptr, nullptr, nullptr, 0, 0);
}

void OnAnswerReady(HCONV handle, int fd) {
    auto conversation = DdeRegistry::Get().FindConversation(handle);
    // A missing conversation or a different descriptor means this watch is stale. There may be no
    // conversation left to lead to its instance, so the watch is removed through the current
    // thread's loop.
    if (!conversation || conversation->fd != fd) {
        EventLoop::ForThisThread().RemoveWatch(fd);
        return;
    }
    // Reads until the socket is empty: three answers queued together give three callbacks in one
    // wake-up.
    for (;;) {
        Message answer;
        ReceiveResult result = ReceiveMessage(fd, &answer);
        if (result == ReceiveResult::kNothing) break;
        if (result == ReceiveResult::kClosed || result == ReceiveResult::kOtherVersion) {
            ServerGone(conversation);
            return;
        }
        CompleteAsyncTransaction(conversation, answer);  // anything else is a late answer, dropped
        if (conversation->fd != fd) return;              // the callback ended the conversation
    }
    // Tested after the drain, since a callback may have started further transactions that still
    // need the watch.
    if (conversation->pending.empty()) Unwatch(conversation);
}

}  // namespace

HDDEDATA StartAsyncTransaction(Instance& instance, const std::shared_ptr<Conversation>& conversation,
                               const Message& request, LPDWORD result) {
    if (!SendMessage(conversation->fd, request, Deadline::In(kSendTimeoutMs))) {
        // A socket that stayed full for the whole 10 seconds leaves the conversation usable.
        // Another error counts as a dead server, and the callback hears of the disconnect before
        // this function returns.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            instance.lastError = DMLERR_POSTMSG_FAILED;
        } else {
            instance.lastError = DMLERR_SERVER_DIED;
            ServerGone(conversation);
        }
        return nullptr;
    }
    // Filed only after a successful send, so a failed one leaves no entry behind. The request's
    // data is not kept, as completion needs only type, format and item.
    conversation->pending[request.id] = PendingTransaction{request.type, request.format, request.text};
    Watch(conversation);
    if (result != nullptr) *result = request.id;
    // There is no data yet, so 1 merely says the request was sent; it is not a data handle.
    return reinterpret_cast<HDDEDATA>(1);
}

bool CompleteAsyncTransaction(const std::shared_ptr<Conversation>& conversation, const Message& answer) {
    if (answer.kind != MessageKind::kTransactionReply) return false;
    auto found = conversation->pending.find(answer.id);
    if (found == conversation->pending.end()) return false;
    // Copied and erased before the callback runs, because the callback may start or abandon
    // transactions and so change the map.
    PendingTransaction transaction = found->second;
    conversation->pending.erase(found);
    auto instance = DdeRegistry::Get().FindInstance(conversation->instance);
    if (!instance) return true;
    HDDEDATA data = nullptr;
    // A positive answer gives a data handle for a request and plain 1 for a poke or an execute; a
    // refusal gives null. The handle is freed once the callback returns, so the callback must copy
    // what it wants to keep.
    if (answer.status & DDE_FACK) {
        data = transaction.type == XTYP_REQUEST ? DdeRegistry::Get().AddData(answer.data, true, false)
                                                : reinterpret_cast<HDDEDATA>(1);
    }
    HSZ item = transaction.item.empty() ? nullptr : instance->atoms.Add(transaction.item);
    DWORD id = conversation->instance;
    instance->callback(XTYP_XACT_COMPLETE, transaction.format, conversation->handle, conversation->topic,
                       item, data, answer.id, answer.status);
    if (transaction.type == XTYP_REQUEST && data != nullptr) DdeRegistry::Get().FreeData(data);
    if (item != nullptr) {
        // The callback may have uninitialised the instance, so it is looked up again by the id
        // saved beforehand.
        if (auto still = DdeRegistry::Get().FindInstance(id)) still->atoms.Release(item);
    }
    return true;
}

void PauseAsyncWatch(const std::shared_ptr<Conversation>& conversation) { Unwatch(conversation); }

void ResumeAsyncWatch(const std::shared_ptr<Conversation>& conversation) {
    if (!conversation->pending.empty()) Watch(conversation);
}

}  // namespace platform::dde

using namespace platform::dde;

// Abandoning only forgets the id on this side: the server is not told, and an answer that still
// comes finds no entry and is dropped. Id 0 forgets all pending transactions, and a null hConv
// covers each conversation of the instance, giving TRUE even when nothing matched.
BOOL DdeAbandonTransaction(DWORD idInst, HCONV hConv, DWORD idTransaction) {
    if (!DdeRegistry::Get().FindInstance(idInst)) return FALSE;
    auto abandon = [idTransaction](const std::shared_ptr<Conversation>& conversation) {
        if (idTransaction == 0)
            conversation->pending.clear();
        else
            conversation->pending.erase(idTransaction);
    };
    if (hConv == nullptr) {
        for (const auto& conversation : DdeRegistry::Get().ConversationsOf(idInst)) abandon(conversation);
        return TRUE;
    }
    auto conversation = DdeRegistry::Get().FindConversation(hConv);
    if (!conversation || conversation->instance != idInst) return FALSE;
    if (idTransaction != 0 && conversation->pending.count(idTransaction) == 0) return FALSE;
    abandon(conversation);
    return TRUE;
}

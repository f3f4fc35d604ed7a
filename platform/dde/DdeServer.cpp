// The server side: service names as listening sockets, and the dispatch of
// connects and transactions to the instance's callback from its event loop.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "DdeMessage.h"
#include "DdeRegistry.h"
#include "RefusedServices.h"
#include "ServiceSocketPath.h"
#include "ipc/Endpoint.h"

namespace platform::dde {

namespace {

// How long a server waits for room to send an answer to a client that does not read.
constexpr int kReplySendTimeoutMs = 10000;

std::string LowerCase(const std::string& text) {
    std::string lower;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes above 127 can be.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Stops serving the name; the endpoint removes its socket file only while it
// is still the one this service made.
void CloseService(Service& service) { service.endpoint.reset(); }

// Looks the instance up by id for each callback and holds it until the callback returns, so the
// object survives even if the application ends the instance from inside. A missing instance gives
// null, which the callers treat as a refusal or as not processed.
HDDEDATA Call(DWORD instanceId, UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
              HDDEDATA data) {
    auto instance = DdeRegistry::Get().FindInstance(instanceId);
    if (!instance) return nullptr;
    return instance->callback(type, format, conversation, hsz1, hsz2, data, 0, 0);
}

// The conversation is dropped before XTYP_DISCONNECT is sent, so the registry no longer knows the
// handle during that callback. A client that was not yet confirmed ends silently, since the
// application was never given its handle.
void PartnerGone(const std::shared_ptr<Conversation>& conversation) {
    bool confirmed = conversation->confirmed;
    HCONV handle = conversation->handle;
    DWORD instance = conversation->instance;
    DropConversation(conversation);
    if (confirmed) Call(instance, XTYP_DISCONNECT, 0, handle, nullptr, nullptr, nullptr);
}

// Takes the handle rather than the object, because the callback that ran before may have ended the
// conversation. A failed or timed-out send counts as the partner leaving.
void Reply(HCONV handle, const Message& reply) {
    auto conversation = DdeRegistry::Get().FindConversation(handle);
    if (!conversation || conversation->fd < 0) return;  // the callback ended it
    if (!SendMessage(conversation->fd, reply, Deadline::In(kReplySendTimeoutMs))) PartnerGone(conversation);
}

// Turns a connect message into XTYP_CONNECT: the text is the service, the data bytes are the
// topic. The callback sees no conversation handle yet; it gets one with XTYP_CONNECT_CONFIRM,
// after the client has been sent the acceptance.
void HandleConnect(const std::shared_ptr<Conversation>& conversation, const Message& message) {
    auto instance = DdeRegistry::Get().FindInstance(conversation->instance);
    if (!instance) return;
    std::string topicText(message.data.begin(), message.data.end());
    HSZ service = instance->atoms.Add(message.text);
    HSZ topic = instance->atoms.Add(topicText);
    bool accepted =
        service != nullptr && (topic != nullptr || topicText.empty()) &&
        Call(conversation->instance, XTYP_CONNECT, 0, nullptr, topic, service, nullptr) != nullptr;
    HCONV handle = conversation->handle;
    if (!accepted) {
        // The conversation does not hold these atoms yet, so DropConversation would not release
        // them.
        if (service) instance->atoms.Release(service);
        if (topic) instance->atoms.Release(topic);
        Message refusal;
        refusal.kind = MessageKind::kConnectReply;
        SendMessage(conversation->fd, refusal, Deadline::In(kReplySendTimeoutMs));
        DropConversation(conversation);
        return;
    }
    // From here the conversation owns both atom references, and DropConversation gives them back.
    conversation->service = service;
    conversation->topic = topic;
    // Set before the reply is sent, so that a failed send goes through PartnerGone with
    // XTYP_DISCONNECT.
    conversation->confirmed = true;
    Message acceptance;
    acceptance.kind = MessageKind::kConnectReply;
    acceptance.status = 1;
    Reply(handle, acceptance);
    // Reply may have dropped the conversation, and then there is nothing left to confirm.
    if (DdeRegistry::Get().FindConversation(handle))
        Call(conversation->instance, XTYP_CONNECT_CONFIRM, 0, handle, topic, service, nullptr);
}

// Tells a client that chooses among the servers of a name how many
// conversations this instance has, counting clients that asked before and
// may be about to connect, so that clients asking one after the other spread.
void AnswerLoad(const std::shared_ptr<Conversation>& conversation) {
    // With two accepted clients and one that has only asked, the answer is 3. The asking
    // conversation itself is left out, so asking twice does not raise its own number.
    uint32_t load = 0;
    for (const auto& other : DdeRegistry::Get().ConversationsOf(conversation->instance)) {
        if (other != conversation && other->server && other->fd >= 0 && (other->confirmed || other->probed))
            ++load;
    }
    conversation->probed = true;
    Message answer;
    answer.kind = MessageKind::kLoadReply;
    answer.status = load;
    // The client is not confirmed yet, so it is dropped without a callback.
    if (!SendMessage(conversation->fd, answer, Deadline::In(kReplySendTimeoutMs)))
        DropConversation(conversation);
}

// Runs one transaction through the callback and answers it. The callback may end the conversation
// or the whole instance, so the ids are copied first and both are looked up again afterwards.
void HandleTransaction(const std::shared_ptr<Conversation>& conversation, const Message& message) {
    auto instance = DdeRegistry::Get().FindInstance(conversation->instance);
    if (!instance) return;
    DWORD instanceId = conversation->instance;
    HCONV handle = conversation->handle;
    Message reply;
    reply.kind = MessageKind::kTransactionReply;
    // Echoes the client's number, by which it can match the answer to its request.
    reply.id = message.id;

    HSZ item = message.text.empty() ? nullptr : instance->atoms.Add(message.text);
    HSZ topic = conversation->topic;
    if (message.type == XTYP_EXECUTE || message.type == XTYP_POKE) {
        // Marked as owned by the layer: the handle is valid only during the callback and is freed
        // right after it.
        HDDEDATA data = DdeRegistry::Get().AddData(message.data, true, false);
        HDDEDATA answer = Call(instanceId, message.type, message.format, handle, topic,
                               message.type == XTYP_POKE ? item : nullptr, data);
        DdeRegistry::Get().FreeData(data);
        // For execute and poke the callback's result is a set of flags, not a pointer. Only the
        // two acknowledge bits are passed on: 0x8001 becomes 0x8000, which is DDE_FACK.
        reply.status = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(answer) & (DDE_FACK | DDE_FBUSY));
    } else if (message.type == XTYP_REQUEST) {
        HDDEDATA answer = Call(instanceId, XTYP_REQUEST, message.format, handle, topic, item, nullptr);
        // The result is followed only if the registry knows it. Null or another special value
        // leaves the reply without DDE_FACK and without data.
        if (answer != nullptr && DdeRegistry::Get().IsData(answer)) {
            reply.status = DDE_FACK;
            reply.data = answer->bytes;
            // The bytes were copied above, so the handle can go now. One made with HDATA_APPOWNED
            // stays with the application for further answers.
            if (!answer->appOwned) DdeRegistry::Get().FreeData(answer);
        }
    }
    // Any other transaction type is answered as not processed.
    if (item) {
        if (auto still = DdeRegistry::Get().FindInstance(instanceId)) still->atoms.Release(item);
    }
    Reply(handle, reply);
}

// Entry point from the loop for a readable server socket. Before confirmation only a load question
// or a connect is accepted, and a load question leaves the conversation open so that a connect can
// follow. After confirmation only transactions are.
void OnConversationReady(HCONV handle, int fd) {
    auto conversation = DdeRegistry::Get().FindConversation(handle);
    // The descriptor is compared too, since a watch may fire for a number that no longer belongs
    // to this conversation.
    if (!conversation || conversation->fd != fd) {
        EventLoop::ForThisThread().RemoveWatch(fd);
        return;
    }
    Message message;
    ReceiveResult result = ReceiveMessage(fd, &message);
    if (result == ReceiveResult::kNothing) return;
    if (result == ReceiveResult::kClosed || result == ReceiveResult::kOtherVersion) {
        PartnerGone(conversation);
    } else if (!conversation->confirmed) {
        if (message.kind == MessageKind::kLoad)
            AnswerLoad(conversation);
        else if (message.kind == MessageKind::kConnect)
            HandleConnect(conversation, message);
        else
            DropConversation(conversation);
    } else if (message.kind == MessageKind::kTransaction) {
        HandleTransaction(conversation, message);
    } else {
        PartnerGone(conversation);  // a peer that does not speak the protocol
    }
}

// Takes over the accepted descriptor: it is closed here if the instance is gone, otherwise the
// conversation owns it.
void OnConnection(DWORD instanceId, int fd) {
    auto instance = DdeRegistry::Get().FindInstance(instanceId);
    if (!instance) {
        ::close(fd);
        return;
    }
    HCONV handle = DdeRegistry::Get().AddConversation(instanceId, fd, true)->handle;
    // The watch captures the handle, not the object, so it neither keeps an ended conversation
    // alive nor points to a freed one.
    instance->loop->AddWatch(fd, POLLIN, [handle](int ready, short) { OnConversationReady(handle, ready); });
}

HDDEDATA Register(Instance& instance, const std::string& name) {
    std::string key = LowerCase(name);
    // One instance may hold a name only once, whatever its case: "Mail" after "mail" is a usage
    // error. The same name in another instance goes on to the socket path below.
    for (const auto& service : instance.services) {
        if (service.key == key) {
            instance.lastError = DMLERR_DLL_USAGE;
            return nullptr;
        }
    }
    std::string path = ServiceSocketPath(name);
    if (path.empty()) {
        instance.lastError = DMLERR_SYS_ERROR;
        return nullptr;
    }
    DWORD id = instance.id;
    // Captures the id instead of the instance, so a connection that arrives after the instance has
    // gone is simply closed.
    auto onConnection = [id](int fd) { OnConnection(id, fd); };
    std::shared_ptr<ipc::Endpoint> endpoint = ipc::Endpoint::Publish(path, *instance.loop, onConnection);
    struct stat existing {};
    // A further path is tried only when the name's file is itself a socket. lstat does not follow
    // links, so a link or an ordinary file in that place makes the registration fail.
    if (!endpoint && errno == EADDRINUSE && ::lstat(path.c_str(), &existing) == 0 &&
        S_ISSOCK(existing.st_mode)) {
        // Another server holds the name: this one serves it beside it.
        std::string further = FurtherServerSocketPath(name);
        endpoint = further.empty() ? nullptr : ipc::Endpoint::Publish(further, *instance.loop, onConnection);
    }
    if (!endpoint) {
        instance.lastError = errno == EADDRINUSE ? DMLERR_DLL_USAGE : DMLERR_SYS_ERROR;  // taken, or failed
        return nullptr;
    }
    instance.services.push_back(Service{key, std::move(endpoint)});
    // Only a non-null mark of success, not a data handle; IsData does not know it.
    return reinterpret_cast<HDDEDATA>(1);
}

}  // namespace

// Also serves DNS_UNREGISTER with a null name, which leaves the instance itself in place.
void CloseServices(Instance& instance) {
    for (auto& service : instance.services) CloseService(service);
    instance.services.clear();
}

}  // namespace platform::dde

using namespace platform::dde;

// Registers or unregisters a service name for an instance. DNS_REGISTER is tested first, so it
// wins if both flags are given. Failures return null with the reason in lastError, except for an
// unknown instance, which has nowhere to record one.
HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ /*hsz2*/, UINT afCmd) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return nullptr;
    if (afCmd & (DNS_REGISTER | DNS_UNREGISTER)) {
        if (instance->flags & APPCMD_CLIENTONLY) {
            instance->lastError = DMLERR_DLL_USAGE;
            return nullptr;
        }
    }
    std::string name;
    // A null handle is let through with an empty name, because it means "every name" when
    // unregistering; registering refuses it below.
    if (hsz1 != nullptr && !instance->atoms.Text(hsz1, &name)) {
        instance->lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    if (afCmd & DNS_REGISTER) {
        if (hsz1 == nullptr) {
            instance->lastError = DMLERR_INVALIDPARAMETER;
            return nullptr;
        }
        HDDEDATA registered = Register(*instance, name);
        // On success lastError may still hold an older failure, but NoteRegistration ignores the
        // error then.
        NoteRegistration(name, registered != nullptr, instance->lastError);
        return registered;
    }
    if (afCmd & DNS_UNREGISTER) {
        if (hsz1 == nullptr) {  // every name of the instance
            CloseServices(*instance);
            return reinterpret_cast<HDDEDATA>(1);
        }
        std::string key = LowerCase(name);
        for (auto it = instance->services.begin(); it != instance->services.end(); ++it) {
            if (it->key == key) {
                CloseService(*it);
                // The erase invalidates the iterator, so the loop must be left at once.
                instance->services.erase(it);
                return reinterpret_cast<HDDEDATA>(1);
            }
        }
        instance->lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    // Filtering of connects is not offered: every connect reaches the callback.
    return reinterpret_cast<HDDEDATA>(1);
}

// The server side: service names as listening sockets, and the dispatch of
// connects and transactions to the instance's callback from its event loop.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "DdeMessage.h"
#include "DdeRegistry.h"
#include "RefusedServices.h"
#include "ServiceSocketPath.h"
#include "loop/RuntimeDir.h"

namespace platform::dde {

namespace {

// How long a server waits for room to send an answer to a client that does not read.
constexpr int kReplySendTimeoutMs = 10000;

std::string LowerCase(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// True when a server is listening on the socket file.
bool SomeoneListens(const std::string& path) {
    int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return true;  // cannot tell: do not take the name
    sockaddr_un address = AddressOf(path);
    int rc = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int error = errno;
    ::close(probe);
    return rc == 0 || error != ECONNREFUSED;
}

// Binds a listening socket on the path. A socket file left by a dead server is
// replaced; one that a live server holds, or a file that is not a socket, is
// not. The runtime folder is locked meanwhile, so two servers that start
// together cannot both take the name.
int Listen(const std::string& path, UINT* error) {
    std::string folder = path.substr(0, path.rfind('/'));
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || ::flock(folderFd, LOCK_EX) != 0) {
        if (folderFd >= 0) ::close(folderFd);
        *error = DMLERR_SYS_ERROR;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address = AddressOf(path);
    bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0 && !bound && errno == EADDRINUSE) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && !SomeoneListens(path) &&
            ::unlink(path.c_str()) == 0)
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!bound) *error = DMLERR_DLL_USAGE;  // the name is taken
    } else if (!bound) {
        *error = DMLERR_SYS_ERROR;
    }
    if (bound && ::listen(fd, SOMAXCONN) != 0) {
        ::unlink(path.c_str());
        bound = false;
        *error = DMLERR_SYS_ERROR;
    }
    ::flock(folderFd, LOCK_UN);
    ::close(folderFd);
    if (!bound) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the socket file only while it is still the one this service made.
void CloseService(Instance& instance, const Service& service) {
    instance.loop->RemoveWatch(service.fd);
    ::close(service.fd);
    struct stat st {};
    if (::lstat(service.path.c_str(), &st) == 0 && st.st_dev == service.device && st.st_ino == service.inode)
        ::unlink(service.path.c_str());
}

HDDEDATA Call(DWORD instanceId, UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
              HDDEDATA data) {
    auto instance = DdeRegistry::Get().FindInstance(instanceId);
    if (!instance) return nullptr;
    return instance->callback(type, format, conversation, hsz1, hsz2, data, 0, 0);
}

void PartnerGone(const std::shared_ptr<Conversation>& conversation) {
    bool confirmed = conversation->confirmed;
    HCONV handle = conversation->handle;
    DWORD instance = conversation->instance;
    DropConversation(conversation);
    if (confirmed) Call(instance, XTYP_DISCONNECT, 0, handle, nullptr, nullptr, nullptr);
}

void Reply(HCONV handle, const Message& reply) {
    auto conversation = DdeRegistry::Get().FindConversation(handle);
    if (!conversation || conversation->fd < 0) return;  // the callback ended it
    if (!SendMessage(conversation->fd, reply, kReplySendTimeoutMs)) PartnerGone(conversation);
}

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
        if (service) instance->atoms.Release(service);
        if (topic) instance->atoms.Release(topic);
        Message refusal;
        refusal.kind = MessageKind::kConnectReply;
        SendMessage(conversation->fd, refusal, kReplySendTimeoutMs);
        DropConversation(conversation);
        return;
    }
    conversation->service = service;
    conversation->topic = topic;
    conversation->confirmed = true;
    Message acceptance;
    acceptance.kind = MessageKind::kConnectReply;
    acceptance.status = 1;
    Reply(handle, acceptance);
    if (DdeRegistry::Get().FindConversation(handle))
        Call(conversation->instance, XTYP_CONNECT_CONFIRM, 0, handle, topic, service, nullptr);
}

void HandleTransaction(const std::shared_ptr<Conversation>& conversation, const Message& message) {
    auto instance = DdeRegistry::Get().FindInstance(conversation->instance);
    if (!instance) return;
    DWORD instanceId = conversation->instance;
    HCONV handle = conversation->handle;
    Message reply;
    reply.kind = MessageKind::kTransactionReply;
    reply.id = message.id;

    HSZ item = message.text.empty() ? nullptr : instance->atoms.Add(message.text);
    HSZ topic = conversation->topic;
    if (message.type == XTYP_EXECUTE || message.type == XTYP_POKE) {
        HDDEDATA data = DdeRegistry::Get().AddData(message.data, true, false);
        HDDEDATA answer = Call(instanceId, message.type, message.format, handle, topic,
                               message.type == XTYP_POKE ? item : nullptr, data);
        DdeRegistry::Get().FreeData(data);
        reply.status = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(answer) & (DDE_FACK | DDE_FBUSY));
    } else if (message.type == XTYP_REQUEST) {
        HDDEDATA answer = Call(instanceId, XTYP_REQUEST, message.format, handle, topic, item, nullptr);
        if (answer != nullptr && DdeRegistry::Get().IsData(answer)) {
            reply.status = DDE_FACK;
            reply.data = answer->bytes;
            if (!answer->appOwned) DdeRegistry::Get().FreeData(answer);
        }
    }
    // Any other transaction type is answered as not processed.
    if (item) {
        if (auto still = DdeRegistry::Get().FindInstance(instanceId)) still->atoms.Release(item);
    }
    Reply(handle, reply);
}

void OnConversationReady(HCONV handle, int fd) {
    auto conversation = DdeRegistry::Get().FindConversation(handle);
    if (!conversation || conversation->fd != fd) {
        EventLoop::ForThisThread().RemoveWatch(fd);
        return;
    }
    Message message;
    ReceiveResult result = ReceiveMessage(fd, &message);
    if (result == ReceiveResult::kNothing) return;
    if (result == ReceiveResult::kClosed) {
        PartnerGone(conversation);
    } else if (!conversation->confirmed) {
        if (message.kind == MessageKind::kConnect)
            HandleConnect(conversation, message);
        else
            DropConversation(conversation);
    } else if (message.kind == MessageKind::kTransaction) {
        HandleTransaction(conversation, message);
    } else {
        PartnerGone(conversation);  // a peer that does not speak the protocol
    }
}

void OnListenerReady(DWORD instanceId, int listener) {
    auto instance = DdeRegistry::Get().FindInstance(instanceId);
    if (!instance) return;
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (!RuntimeDir::PeerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        HCONV handle = DdeRegistry::Get().AddConversation(instanceId, fd, true)->handle;
        instance->loop->AddWatch(fd, POLLIN,
                                 [handle](int ready, short) { OnConversationReady(handle, ready); });
    }
}

HDDEDATA Register(Instance& instance, const std::string& name) {
    std::string key = LowerCase(name);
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
    UINT error = DMLERR_NO_ERROR;
    int fd = Listen(path, &error);
    if (fd < 0) {
        instance.lastError = error;
        return nullptr;
    }
    struct stat onDisk {};
    ::lstat(path.c_str(), &onDisk);
    instance.services.push_back(Service{key, fd, path, onDisk.st_dev, onDisk.st_ino});
    DWORD id = instance.id;
    instance.loop->AddWatch(fd, POLLIN, [id](int ready, short) { OnListenerReady(id, ready); });
    return reinterpret_cast<HDDEDATA>(1);
}

}  // namespace

void CloseServices(Instance& instance) {
    for (const auto& service : instance.services) CloseService(instance, service);
    instance.services.clear();
}

}  // namespace platform::dde

using namespace platform::dde;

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
                CloseService(*instance, *it);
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

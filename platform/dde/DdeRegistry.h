// The state behind the DDEML handles: instances, conversations and data
// handles. A handle is checked against this registry before it is used, so
// a stale or foreign handle is refused instead of followed.
//
// An instance and its conversations belong to the thread that called
// DdeInitializeA, as in DDEML; the registry's own maps are guarded by a mutex
// so that instances of different threads do not disturb each other.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "StringAtoms.h"
#include "ipc/Endpoint.h"
#include "loop/EventLoop.h"
#include "posix/Win32Dde.h"

// The bytes behind a data handle.
struct HDDEDATA__ {
    std::vector<unsigned char> bytes;
    bool layerOwned;  // handed to a callback: the layer frees it, the application must not
    bool appOwned;    // made with HDATA_APPOWNED: a callback's answer does not free it
};

// A list of conversations made by DdeConnectList.
struct HCONVLIST__ {
    DWORD instance;
    std::vector<HCONV> members;
};

namespace platform::dde {

struct Service {
    std::string key;  // the service name, lower-cased
    std::shared_ptr<ipc::Endpoint> endpoint;
};

struct Instance {
    DWORD id = 0;
    PFNCALLBACK callback = nullptr;
    DWORD flags = 0;
    UINT lastError = DMLERR_NO_ERROR;
    StringAtoms atoms;
    std::vector<Service> services;
    EventLoop* loop = nullptr;  // the loop of the instance's thread
    bool inTransaction = false;
};

// An asynchronous transaction waiting for its answer.
struct PendingTransaction {
    uint32_t type;
    uint32_t format;
    std::string item;
};

struct Conversation {
    HCONV handle = nullptr;
    DWORD instance = 0;
    int fd = -1;             // -1 once the partner is gone
    bool server = false;     // the server's end of the conversation
    bool confirmed = false;  // server: the connect was accepted
    bool probed = false;     // server: the client asked for the load and may connect
    std::string serverPath;  // client: the socket of the server it reached
    std::map<uint32_t, PendingTransaction> pending;  // client: asynchronous transactions by id
    bool watched = false;                            // client: the loop watches for their answers
    HSZ service = nullptr;   // atoms of the owning instance
    HSZ topic = nullptr;
    uint32_t nextTransaction = 1;
};

class DdeRegistry {
public:
    static DdeRegistry& Get();

    std::shared_ptr<Instance> AddInstance(PFNCALLBACK callback, DWORD flags);
    std::shared_ptr<Instance> FindInstance(DWORD id);
    void RemoveInstance(DWORD id);

    std::shared_ptr<Conversation> AddConversation(DWORD instance, int fd, bool server);
    std::shared_ptr<Conversation> FindConversation(HCONV handle);
    std::vector<std::shared_ptr<Conversation>> ConversationsOf(DWORD instance);
    void RemoveConversation(HCONV handle);
    // The server ends of conversations, of every instance, whose client was
    // accepted and is still there.
    int ServerConversationCount();

    // Lists of conversations. The members of a list are the conversations
    // still known; a member ended by DdeDisconnect leaves it.
    HCONVLIST AddList(DWORD instance);
    // True for a list of the instance (0: of any instance).
    bool IsList(HCONVLIST list, DWORD instance);
    void AddToList(HCONVLIST list, HCONV conversation);
    std::vector<HCONV> ListMembers(HCONVLIST list);
    void RemoveList(HCONVLIST list);
    // Forgets the lists of an instance; used by DdeUninitialize.
    void RemoveListsOf(DWORD instance);

    HDDEDATA AddData(std::vector<unsigned char> bytes, bool layerOwned, bool appOwned);
    bool IsData(HDDEDATA data);
    void FreeData(HDDEDATA data);

private:
    std::mutex mutex_;
    DWORD nextInstance_ = 1;
    uintptr_t nextConversation_ = 1;
    std::vector<std::shared_ptr<Instance>> instances_;
    std::vector<std::shared_ptr<Conversation>> conversations_;
    std::set<HDDEDATA> data_;
    std::vector<std::unique_ptr<HCONVLIST__>> lists_;
};

// Records a failure on the instance for DdeGetLastError.
void SetLastDdeError(DWORD instance, UINT error);

// Ends a conversation on this side: stops watching and closes its socket,
// releases its string handles and forgets its handle.
void DropConversation(const std::shared_ptr<Conversation>& conversation);

// Closes the instance's conversations and removes its services; used by
// DdeUninitialize.
void CloseServices(Instance& instance);

}  // namespace platform::dde

/*
 * Keeps the process-wide tables of instances, conversations, data handles and conversation lists
 * behind one mutex. Lookups hand out shared pointers, so an entry stays alive for its holder even
 * if it is removed from the table meanwhile. The mutex is not recursive: the methods here do not
 * call one another while holding it, and DropConversation takes it only through them, one step at
 * a time. Callbacks and event-loop watches are therefore handled outside the lock.
 */
#include "DdeRegistry.h"

#include <unistd.h>

#include <algorithm>

namespace platform::dde {

DdeRegistry& DdeRegistry::Get() {
    static DdeRegistry registry;
    return registry;
}

std::shared_ptr<Instance> DdeRegistry::AddInstance(PFNCALLBACK callback, DWORD flags) {
    auto instance = std::make_shared<Instance>();
    instance->callback = callback;
    instance->flags = flags;
    // Binds the instance to the calling thread's loop, so this must run on the thread that is to
    // receive the callbacks.
    instance->loop = &EventLoop::ForThisThread();
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids start at 1, which leaves 0 free to mean "any instance" in IsList.
    instance->id = nextInstance_++;
    instances_.push_back(instance);
    return instance;
}

std::shared_ptr<Instance> DdeRegistry::FindInstance(DWORD id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& instance : instances_)
        if (instance->id == id) return instance;
    return nullptr;
}

// Drops only the registry's reference; code that still holds the shared pointer, such as a running
// callback dispatch, keeps the object.
void DdeRegistry::RemoveInstance(DWORD id) {
    std::lock_guard<std::mutex> lock(mutex_);
    instances_.erase(std::remove_if(instances_.begin(), instances_.end(),
                                    [id](const std::shared_ptr<Instance>& i) { return i->id == id; }),
                     instances_.end());
}

std::shared_ptr<Conversation> DdeRegistry::AddConversation(DWORD instance, int fd, bool server) {
    auto conversation = std::make_shared<Conversation>();
    conversation->instance = instance;
    conversation->fd = fd;
    conversation->server = server;
    std::lock_guard<std::mutex> lock(mutex_);
    // The handle is a running number dressed as a pointer, not an address. A later conversation
    // gets a new number, so an old handle finds nothing, and starting at 1 keeps null from
    // matching.
    conversation->handle = reinterpret_cast<HCONV>(nextConversation_++);
    conversations_.push_back(conversation);
    return conversation;
}

std::shared_ptr<Conversation> DdeRegistry::FindConversation(HCONV handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& conversation : conversations_)
        if (conversation->handle == handle) return conversation;
    return nullptr;
}

// Returns a snapshot, so the caller may drop conversations while walking it.
std::vector<std::shared_ptr<Conversation>> DdeRegistry::ConversationsOf(DWORD instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Conversation>> found;
    for (const auto& conversation : conversations_)
        if (conversation->instance == instance) found.push_back(conversation);
    return found;
}

int DdeRegistry::ServerConversationCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const auto& conversation : conversations_)
        if (conversation->server && conversation->confirmed && conversation->fd >= 0) ++count;
    return count;
}

void DdeRegistry::RemoveConversation(HCONV handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    conversations_.erase(
        std::remove_if(conversations_.begin(), conversations_.end(),
                       [handle](const std::shared_ptr<Conversation>& c) { return c->handle == handle; }),
        conversations_.end());
}

// Here the handle is the address of the bytes, and membership in data_ is what makes it valid.
HDDEDATA DdeRegistry::AddData(std::vector<unsigned char> bytes, bool layerOwned, bool appOwned) {
    HDDEDATA data = new HDDEDATA__{std::move(bytes), layerOwned, appOwned};
    std::lock_guard<std::mutex> lock(mutex_);
    data_.insert(data);
    return data;
}

bool DdeRegistry::IsData(HDDEDATA data) {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.count(data) != 0;
}

void DdeRegistry::FreeData(HDDEDATA data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The erase decides under the lock who deletes: a second free of the same handle, or a
        // value that was not issued here, returns before the delete.
        if (data_.erase(data) == 0) return;
    }
    delete data;
}

void SetLastDdeError(DWORD instance, UINT error) {
    if (auto found = DdeRegistry::Get().FindInstance(instance)) found->lastError = error;
}

void DropConversation(const std::shared_ptr<Conversation>& conversation) {
    if (conversation->fd >= 0) {
        // A server end is watched from the moment it is accepted, a client end only while its
        // watched flag is set. The watch goes before the close, because the number could be reused
        // by another descriptor at once.
        if (conversation->server || conversation->watched) {
            if (auto instance = DdeRegistry::Get().FindInstance(conversation->instance))
                instance->loop->RemoveWatch(conversation->fd);
        }
        ::close(conversation->fd);
        // Tells other holders of the shared pointer that the socket is gone, and keeps a second
        // call from closing the number again.
        conversation->fd = -1;
    }
    if (auto instance = DdeRegistry::Get().FindInstance(conversation->instance)) {
        if (conversation->service) instance->atoms.Release(conversation->service);
        if (conversation->topic) instance->atoms.Release(conversation->topic);
    }
    // Cleared so that a repeated call cannot release the same references twice.
    conversation->service = nullptr;
    conversation->topic = nullptr;
    DdeRegistry::Get().RemoveConversation(conversation->handle);
}

HCONVLIST DdeRegistry::AddList(DWORD instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list lives on the heap, so its address, which is the handle, stays the same when lists_
    // grows.
    lists_.push_back(std::unique_ptr<HCONVLIST__>(new HCONVLIST__{instance, {}}));
    return lists_.back().get();
}

bool DdeRegistry::IsList(HCONVLIST list, DWORD instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& known : lists_)
        if (known.get() == list) return instance == 0 || known->instance == instance;
    return false;
}

void DdeRegistry::AddToList(HCONVLIST list, HCONV conversation) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& known : lists_)
        if (known.get() == list) known->members.push_back(conversation);
}

std::vector<HCONV> DdeRegistry::ListMembers(HCONVLIST list) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HCONV> members;
    for (const auto& known : lists_) {
        if (known.get() != list) continue;
        for (HCONV member : known->members) {
            // Members that have ended stay stored in the list but are filtered out here. With
            // members 1, 2, 3 and conversation 2 dropped, the result is 1, 3, in the order they
            // were added.
            for (const auto& conversation : conversations_)
                if (conversation->handle == member) members.push_back(member);
        }
    }
    return members;
}

void DdeRegistry::RemoveList(HCONVLIST list) {
    std::lock_guard<std::mutex> lock(mutex_);
    lists_.erase(std::remove_if(lists_.begin(), lists_.end(),
                                [list](const auto& known) { return known.get() == list; }),
                 lists_.end());
}

void DdeRegistry::RemoveListsOf(DWORD instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    lists_.erase(std::remove_if(lists_.begin(), lists_.end(),
                                [instance](const auto& known) { return known->instance == instance; }),
                 lists_.end());
}

}  // namespace platform::dde

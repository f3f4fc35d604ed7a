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
    instance->loop = &EventLoop::ForThisThread();
    std::lock_guard<std::mutex> lock(mutex_);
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

std::vector<std::shared_ptr<Conversation>> DdeRegistry::ConversationsOf(DWORD instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Conversation>> found;
    for (const auto& conversation : conversations_)
        if (conversation->instance == instance) found.push_back(conversation);
    return found;
}

void DdeRegistry::RemoveConversation(HCONV handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    conversations_.erase(
        std::remove_if(conversations_.begin(), conversations_.end(),
                       [handle](const std::shared_ptr<Conversation>& c) { return c->handle == handle; }),
        conversations_.end());
}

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
        if (data_.erase(data) == 0) return;
    }
    delete data;
}

void SetLastDdeError(DWORD instance, UINT error) {
    if (auto found = DdeRegistry::Get().FindInstance(instance)) found->lastError = error;
}

void DropConversation(const std::shared_ptr<Conversation>& conversation) {
    if (conversation->fd >= 0) {
        if (conversation->server) {
            if (auto instance = DdeRegistry::Get().FindInstance(conversation->instance))
                instance->loop->RemoveWatch(conversation->fd);
        }
        ::close(conversation->fd);
        conversation->fd = -1;
    }
    if (auto instance = DdeRegistry::Get().FindInstance(conversation->instance)) {
        if (conversation->service) instance->atoms.Release(conversation->service);
        if (conversation->topic) instance->atoms.Release(conversation->topic);
    }
    conversation->service = nullptr;
    conversation->topic = nullptr;
    DdeRegistry::Get().RemoveConversation(conversation->handle);
}

}  // namespace platform::dde

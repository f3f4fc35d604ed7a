/*
 * Keeps a list of notification procedures and calls the matching ones in order of registration.
 * Unregister and DropPlugin only mark entries inactive, and Send removes the marked ones once no
 * sending is in progress. This lets procedures register, unregister or send again while the list
 * is being walked.
 */
#include "Notifications.h"

#include <algorithm>

#include "ErrorRegistry.h"
#include "HostLog.h"
#include "PluginCall.h"

namespace host {

Notifications& Notifications::Instance() {
    static Notifications notifications;
    return notifications;
}

const char* Notifications::SelectorName(NSelector selector) {
    switch (selector) {
        case AVAppDidInitializeNSEL: return "AVAppDidInitialize";
        case AVAppWillQuitNSEL: return "AVAppWillQuit";
        default: return "unknown notification";
    }
}

void Notifications::Register(NSelector selector, ASExtension owner, AVNotificationProc proc, void* clientData,
                             const std::string& pluginFile) {
    registrations_.push_back(Registration{selector, owner, proc, clientData, pluginFile, true});
}

bool Notifications::Unregister(NSelector selector, ASExtension owner, AVNotificationProc proc, void* clientData) {
    for (auto& entry : registrations_) {
        if (entry.active && entry.selector == selector && entry.owner == owner && entry.proc == proc &&
            entry.clientData == clientData) {
            // Not erased here, because a Send further up the stack may be indexing the list. The
            // entry stays, unused, until a Send finishes.
            entry.active = false;
            return true;
        }
    }
    return false;
}

void Notifications::DropPlugin(const std::string& pluginFile) {
    for (auto& entry : registrations_)
        if (entry.pluginFile == pluginFile) entry.active = false;
}

int Notifications::Send(NSelector selector) {
    ++sending_;
    int called = 0;
    // Registrations made while sending land past this count; entries are only
    // marked inactive while sending, so the indices stay valid.
    const std::size_t count = registrations_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!registrations_[i].active || registrations_[i].selector != selector) continue;
        // Copied out because the procedure may call Register, which can reallocate the vector and
        // invalidate references into it.
        AVNotificationProc proc = registrations_[i].proc;
        void* clientData = registrations_[i].clientData;
        std::string pluginFile = registrations_[i].pluginFile;
        HostLog::Write(std::string("sending ") + SelectorName(selector) + " to " + pluginFile);
        ASErrorCode error = 0;
        CurrentPlugin current(pluginFile);
        auto call = [proc, clientData] { proc(clientData); };
        if (!CallGuarded(call, &error))
            HostLog::Write(pluginFile + ": error in " + SelectorName(selector) + ": " +
                           ErrorRegistry::Instance().Text(error));
        // Procedures that ended in an error are counted too.
        ++called;
    }
    // A procedure that sends again raises the depth to 2. The inner Send brings it back to 1 and
    // erases nothing, since that would shift the outer loop's indices.
    if (--sending_ == 0)
        registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                            [](const auto& entry) { return !entry.active; }),
                             registrations_.end());
    return called;
}

}  // namespace host

// Application notifications: procedures registered for a selector and called,
// in the order of registration, when the host sends it. Registering and
// unregistering from inside a notification procedure is safe: a procedure
// registered meanwhile is first called by the next sending, and one
// unregistered meanwhile is not called any more.
#pragma once

#include <string>
#include <vector>

#include "SdkTypes.h"

namespace host {

class Notifications {
public:
    void Register(NSelector selector, ASExtension owner, AVNotificationProc proc, void* clientData,
                  const std::string& pluginFile);
    // Removes the first registration with these four values; returns false when there is none.
    bool Unregister(NSelector selector, ASExtension owner, AVNotificationProc proc, void* clientData);
    // Calls every procedure registered for selector; returns how many were called.
    int Send(NSelector selector);
    // Removes every registration made by that plug-in (one that failed to start).
    void DropPlugin(const std::string& pluginFile);

    static const char* SelectorName(NSelector selector);
    static Notifications& Instance();

private:
    struct Registration {
        NSelector selector;
        ASExtension owner;
        AVNotificationProc proc;
        void* clientData;
        std::string pluginFile;
        bool active;
    };
    std::vector<Registration> registrations_;
    int sending_ = 0;
};

}  // namespace host

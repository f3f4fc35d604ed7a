// Getting a connection to the local server of a class: reuse a running one,
// or start it, one starter at a time per user and class.
#pragma once

#include "../posix/Win32Ole.h"
#include "ClassRegistry.h"

namespace platform {

class RemoteObject;

class LocalActivation {
public:
    // Connects to the running server of entry's class, or starts it and then
    // connects. On success *object holds one reference.
    static HRESULT Activate(const ClassEntry& entry, RemoteObject** object);
};

}  // namespace platform

// Calls into plug-in code inside an exception frame of the host's own, so that an
// error a plug-in raises and does not catch ends at the host's call, not past it.
#pragma once

#include "SdkTypes.h"

namespace host {

// Runs thunk(context). Returns true when it returned, false when an error escaped
// it (its code in *error).
bool CallInHostFrame(void (*thunk)(void* context), void* context, ASErrorCode* error);

template <typename Call>
bool CallGuarded(Call& call, ASErrorCode* error) {
    return CallInHostFrame([](void* context) { (*static_cast<Call*>(context))(); }, &call, error);
}

}  // namespace host

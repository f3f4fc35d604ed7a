// How many clients the DDE servers of this process are talking to, so that a
// process that serves beside others can tell whether it is in use.
#pragma once

namespace platform::dde {

// The conversations that the process's server instances have accepted and
// that are not ended yet.
int ServerConversationCount();

}  // namespace platform::dde

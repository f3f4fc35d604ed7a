/*
 * Passes on the registry's count without exposing the registry's types.
 */
#include "ServerConversations.h"

#include "DdeRegistry.h"

namespace platform::dde {

int ServerConversationCount() { return DdeRegistry::Get().ServerConversationCount(); }

}  // namespace platform::dde

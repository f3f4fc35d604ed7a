// Asynchronous client transactions (TIMEOUT_ASYNC): the request is sent at
// once, and its answer reaches the client's callback as XTYP_XACT_COMPLETE
// from the event loop of the client's thread (its main loop, or the wait of a
// synchronous call).
#pragma once

#include <memory>

#include "DdeMessage.h"
#include "DdeRegistry.h"

namespace platform::dde {

// Sends the request and notes it as pending on the conversation; the
// transaction id goes to *result. Null with the instance's error set when the
// request could not be sent.
HDDEDATA StartAsyncTransaction(Instance& instance, const std::shared_ptr<Conversation>& conversation,
                               const Message& request, LPDWORD result);

// Hands an answer to the callback when it answers a pending asynchronous
// transaction of the conversation; false for any other message.
bool CompleteAsyncTransaction(const std::shared_ptr<Conversation>& conversation, const Message& answer);

// Stops watching the conversation's socket for asynchronous answers while a
// synchronous call waits on it, and watches again afterwards if any are
// still pending.
void PauseAsyncWatch(const std::shared_ptr<Conversation>& conversation);
void ResumeAsyncWatch(const std::shared_ptr<Conversation>& conversation);

}  // namespace platform::dde

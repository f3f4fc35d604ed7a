#include "PluginCall.h"

#include <csetjmp>

#include "ExceptionFrames.h"

namespace host {

namespace {

void ASAPI RestoreHostFrame(void* jumpContext) { std::longjmp(*static_cast<std::jmp_buf*>(jumpContext), 1); }

}  // namespace

// Only plain values live in this function, so the jump back into it is sound.
bool CallInHostFrame(void (*thunk)(void* context), void* context, ASErrorCode* error) {
    ExceptionFrames& frames = ExceptionFrames::Instance();
    const std::size_t depth = frames.Depth();
    std::jmp_buf jumpContext;
    frames.Push(&jumpContext, RestoreHostFrame);
    if (setjmp(jumpContext) == 0) {
        thunk(context);
        frames.Truncate(depth);
        *error = 0;
        return true;
    }
    frames.Truncate(depth);
    *error = frames.LastError();
    return false;
}

}  // namespace host

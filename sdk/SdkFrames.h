/* Exception frames over setjmp/longjmp.

     DURING
         ...host calls that may raise...
     HANDLER
         ...ERRORCODE is the code of the raised error...
     END_HANDLER

   DURING pushes a frame (the jump context and the restore procedure) and saves
   the context. When the host raises inside the frame it calls the restore
   procedure with the context, which jumps back with the value 1, so the frame
   goes on in its handler branch. Both branches pop the frame first. Locals that
   are changed inside DURING and read in HANDLER must be volatile. */
#ifndef NV_SDK_FRAMES_H
#define NV_SDK_FRAMES_H

#include <setjmp.h>

#include "SdkCalls.h"

#ifdef __cplusplus
extern "C" {
#endif

static inline void ASAPI ASRestoreJumpContext(void* jumpContext) { longjmp(*(jmp_buf*)jumpContext, 1); }

#ifdef __cplusplus
}
#endif

#define DURING                                                       \
    {                                                                \
        jmp_buf ASFrameContext_;                                     \
        ASPushExceptionFrame(&ASFrameContext_, ASRestoreJumpContext); \
        if (setjmp(ASFrameContext_) == 0) {
#define HANDLER              \
    ASPopExceptionFrame();   \
    }                        \
    else {                   \
        ASPopExceptionFrame();
#define END_HANDLER \
    }               \
    }
#define ERRORCODE (ASGetExceptionErrorCode())

#endif

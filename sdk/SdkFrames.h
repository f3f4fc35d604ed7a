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

/* The jump context gets a name of its own per line, so that frames can nest
   without one context hiding another. */
#define AS_FRAME_CONTEXT_NAME2(line) ASFrameContext_##line
#define AS_FRAME_CONTEXT_NAME(line) AS_FRAME_CONTEXT_NAME2(line)
#define AS_FRAME_CONTEXT AS_FRAME_CONTEXT_NAME(__LINE__)

#define DURING                                                      \
    {                                                               \
        jmp_buf AS_FRAME_CONTEXT;                                   \
        ASPushExceptionFrame(&AS_FRAME_CONTEXT, ASRestoreJumpContext); \
        if (setjmp(AS_FRAME_CONTEXT) == 0) {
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

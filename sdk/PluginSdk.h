/* What a plug-in includes: types, selectors, calls, exception frames, errors
   and the declaration of its one export. */
#ifndef NV_PLUGIN_SDK_H
#define NV_PLUGIN_SDK_H

#include "SdkCalls.h"
#include "SdkErrors.h"
#include "SdkFrames.h"
#include "SdkSelectors.h"
#include "SdkTypes.h"

#ifdef _WIN32
#define PI_EXPORT __declspec(dllexport)
#else
#define PI_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The plug-in's only export, looked up by name by the host. */
PI_EXPORT ASBool ASAPI PlugInMain(ASUns32 appHandshakeVersion, ASUns32* handshakeVersion, PISetupProc* setupProc,
                                  void* windowsData);

#ifdef __cplusplus
}
#endif

#endif

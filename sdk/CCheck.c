/* Compiled as C: the SDK headers must stay C-compatible. */
#include "PluginSdk.h"
#include "SdkHostTables.h"

int nvsdk_c_check_handshake_version(void) { return (int)(HANDSHAKE_V0200 >> 16); }

// The plug-in's entry procedures, in the order in which the host calls them.
#pragma once

#include "PluginSdk.h"

extern "C" {
ASBool ASAPI PlugInSetup(ASUns32 handshakeVersion, void* setupData);
ASBool ASAPI PlugInHandshake(ASUns32 handshakeVersion, void* handshakeData);
ASBool ASAPI PlugInInit(void);
ASBool ASAPI PlugInUnload(void);
void ASAPI ShowAbout(void* clientData);
}

// The plug-in's DDE command server: started when the host has finished
// starting, stopped when it is about to quit.
#pragma once

#include "PluginSdk.h"

extern "C" {
void ASAPI DdeServerStart(void* clientData);
void ASAPI DdeServerStop(void* clientData);
}

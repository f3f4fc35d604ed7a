// The plug-in's DDE command server: the service "Norvastel", started when the
// host has finished starting and stopped when it is about to quit.
#pragma once

#include "PluginSdk.h"
#include "Win32Api.h"

extern "C" {
void ASAPI DdeServerStart(void* clientData);
void ASAPI DdeServerStop(void* clientData);
}

// The DDEML callback: connects on any topic are accepted, the job command is
// executed, everything else is answered 0.
HDDEDATA CALLBACK DdeServerCallback(UINT type, UINT format, HCONV conversation, HSZ string1, HSZ string2,
                                    HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

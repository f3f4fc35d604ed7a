// Stand-ins for everything the plug-in's command server and securing job call
// (host tables, DDE data, the job file), so that the fuzz targets run the
// plug-in's own code on arbitrary input without touching any file. The
// stand-ins check every text and record the plug-in hands them and what it
// leaves held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JobBlock.h"
#include "PluginSdk.h"
#include "Win32Api.h"

namespace fakehost {

// The one job file that FileMap::Open finds; any other path does not exist.
extern const char kJobFilePath[];

struct Record {
    // Set by the target before the call.
    JobBlock* block = nullptr;  // what the job file holds
    int raiseAtCall = -1;       // the host operation (counted from 0) that raises; -1 for none

    // What the plug-in did.
    int accessed = 0, unaccessed = 0;
    int opened = 0, closed = 0;     // job file
    int pathsMade = 0, pathsReleased = 0;
    int docsOpened = 0, docsClosed = 0;
    int frameDepth = 0;
    int hostCalls = 0;
    bool raised = false;
    bool securitySet = false;
    bool thumbsCreated = false, thumbsDeleted = false;
    int saveFlags = -1;
    int securityChecks = 0;  // PDDocCheckSecurity calls
    std::string openedPath;  // the path the command server asked FileMap for
};

extern Record gRecord;

// Puts the host tables in place and clears the record (keeping nothing from
// the run before).
void Reset();

// Runs one execute transaction on the plug-in's DDE callback with data as the
// transaction's bytes (exactly size bytes; no NUL added).
HDDEDATA Execute(const std::vector<char>& data);

}  // namespace fakehost

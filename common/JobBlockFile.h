// Telling a job file from any other file, on a file already open, so that
// what is checked is what is then used.
#pragma once

#include "Win32Api.h"

// True when the open file is a regular file (no folder, device, pipe or link)
// of exactly one job block's size whose first bytes are the header that the
// driver writes: "KVRN", version 1, block size 1320. Reads the header through
// a read-only mapping; changes nothing.
bool IsJobBlockFile(HANDLE file);

// A file's identity: its volume and its index on that volume.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

bool FileIdentityOf(HANDLE file, FileIdentity* identity);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

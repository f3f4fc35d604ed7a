// Telling a job file from any other file, on a file already open, so that
// what is checked is what is then used.
#pragma once

#include <cstddef>

#include "JobBlock.h"
#include "Win32Api.h"

// The header that begins every job block: its first three words.
const size_t kJobBlockHeaderSize = offsetof(JobBlock, sourcePath);

// True when header, a file's first kJobBlockHeaderSize bytes, is the header
// that the driver writes: "KVRN", version 1, block size 1320.
bool IsJobBlockHeader(const unsigned char* header);

// True when the open file is a regular file (no folder, device, pipe or link)
// of exactly one job block's size that begins with that header. Reads the
// header through a read-only mapping; changes nothing. The driver's clean-up
// of stale job files, which works on descriptors, makes the same checks with
// IsJobBlockHeader.
bool IsJobBlockFile(HANDLE file);

// A file's identity: its volume and its index on that volume.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

bool FileIdentityOf(HANDLE file, FileIdentity* identity);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

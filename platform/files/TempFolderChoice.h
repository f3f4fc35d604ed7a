// Where temporary files go on POSIX. The only temporary file the programs make
// is the job file, which carries passwords, so the folder is a private one of
// the user on a memory file system where one can be had: "temp" in the
// user's runtime folder when that lies in memory, else a per-user folder
// under the shared memory folder; TMPDIR, then /tmp, only where neither can
// be had.
#pragma once

#include <string>

struct TempFolderPlaces {
    const char* runtime;       // XDG_RUNTIME_DIR, or null
    const char* sharedMemory;  // "/dev/shm"
    const char* tmpDir;        // TMPDIR, or null
};

// The chosen folder as a full path with one trailing separator; the empty
// text when a relative TMPDIR cannot be made full. Private folders are made
// (0700) when missing; one found in any other form is left alone and passed over.
std::string ChooseTempFolder(const TempFolderPlaces& places);

// The per-user folder that ChooseTempFolder uses under sharedMemory.
std::string SharedMemoryTempFolder(const char* sharedMemory);

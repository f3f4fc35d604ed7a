// One file's job file between its preparation and its read-back: the path of
// the temporary file that holds the job block, and its guard's slot.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "FileResults.h"
#include "Win32Api.h"

struct JobFile {
    char tempPath[MAX_PATH] = {};
    int guardSlot = -1;
    // For the file's result: the path as logged, its size and the time when
    // the job began, and the DDE error of an execute that failed (empty when
    // it did not).
    std::string path;
    int64_t sizeBefore = 0;
    // The file as the job found it: a job that ended after its time-out
    // without an answer secured the file only if it changed.
    FileStamp stampBefore;
    std::chrono::steady_clock::time_point started;
    std::string executeError;
};

// What PrepareJob made of a file.
enum class JobPrepared {
    kReady,    // the job file is there: send the command
    kDone,     // the file was dealt with (logged) without a job; the run goes on
    kEndsRun,  // the job file could not be made (logged); the run ends
};

// The execute command that names the job file; command holds kJobCommandSize bytes.
void MakeJobCommand(const JobFile& job, char* command);

// Keeps the job files in flight safe: the driver's interrupt handlers remove them
// (Ctrl-C, a terminal closed, a kill), so that no job block, which holds the
// run's passwords, is left in the temporary folder; and while the job lasts
// the driver holds a lock of its own on it, which tells another driver's
// clean-up that the file is in use even while neither the driver nor the
// host has it open for the job itself.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

// Installs the handlers for the interrupting signals; they remove every
// guarded file, then end the process as the signal would have.
void InstallJobFileGuard();

// How many job files may be guarded at once: one for each job in flight.
const int kGuardedJobFiles = 64;

// A job file that exists from now on (a full path of at most MAX_PATH - 1
// characters), and the end of it. GuardJobFile is called while the file is
// still open from its creation and gives the slot that ReleaseJobFile takes
// once the file is deleted or given up; -1 when every slot is taken, and
// ReleaseJobFile(-1) does nothing.
int GuardJobFile(const char* path);
void ReleaseJobFile(int slot);

// Holds the interrupting signals back while it lives, so that none can end
// the driver between the creation of a job file and its GuardJobFile. A
// signal that came meanwhile is handled when it ends.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t saved_;
#endif
};

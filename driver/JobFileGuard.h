// Keeps the job files in flight safe: the driver's interrupt handlers remove them
// (a second Ctrl-C or kill, a terminal closed), so that no job block, which holds
// the run's passwords, is left in the temporary folder; and while the job lasts
// the driver holds a lock of its own on it, which tells another driver's
// clean-up that the file is in use even while neither the driver nor the
// host has it open for the job itself.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

// Installs the handlers for the interrupting signals. The first SIGINT or
// SIGTERM is only noted (InterruptSignal): the run starts no new job and ends
// once the jobs in flight have. A second one, and SIGHUP, remove every
// guarded file, then end the process as the signal would have. SIGPIPE is
// ignored: a write to a log reader that has gone fails instead.
void InstallJobFileGuard();

// The first SIGINT or SIGTERM that came, or 0.
int InterruptSignal();
// After an interrupted run has ended: ends the process by that signal, as
// the signal would have ended it. Returns when there was none.
void EndAsInterrupted();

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

// Removes the job file in flight when the driver is interrupted (Ctrl-C, a
// terminal closed, a kill), so that no job block, which holds the run's
// passwords, is left in the temporary folder.
#pragma once

// Installs the handlers for the interrupting signals; they remove the
// guarded file, then end the process as the signal would have.
void InstallJobFileGuard();

// The job file that exists from now on (a full path of at most MAX_PATH - 1
// characters), and the end of it.
void GuardJobFile(const char* path);
void ReleaseJobFile();

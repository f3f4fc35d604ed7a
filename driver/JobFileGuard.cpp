#include "JobFileGuard.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include "JobFileLocks.h"
#endif

#include "Win32Api.h"

namespace {

// Safe to call from a signal handler on both systems.
void RemoveFile(const char* path) {
#ifdef _WIN32
    _unlink(path);
#else
    unlink(path);
#endif
}

// Written by the driver's one thread, read by the handler: the path is
// complete before the flag says so.
volatile std::sig_atomic_t guarded = 0;
char guardedPath[MAX_PATH];

#ifndef _WIN32
// The descriptor that holds the run's lock on the job file, or -1.
int holdDescriptor = -1;
#endif

extern "C" void RemoveGuardedFile(int signalNumber) {
    if (guarded) RemoveFile(guardedPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

void InstallJobFileGuard() {
    std::signal(SIGINT, RemoveGuardedFile);
    std::signal(SIGTERM, RemoveGuardedFile);
#ifdef SIGHUP
    std::signal(SIGHUP, RemoveGuardedFile);
#endif
}

void GuardJobFile(const char* path) {
    ReleaseJobFile();
    std::strncpy(guardedPath, path, sizeof guardedPath - 1);
    guardedPath[sizeof guardedPath - 1] = '\0';
    guarded = 1;
#ifndef _WIN32
    // Not inherited by the host that an activation may start meanwhile. A
    // file system without record locks gives no lock: its job files are then
    // never taken for stale, as the clean-up cannot lock them either.
    holdDescriptor = open(guardedPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (holdDescriptor >= 0) jobfiles::TakeRunLock(holdDescriptor);
#endif
}

void ReleaseJobFile() {
    guarded = 0;
#ifndef _WIN32
    if (holdDescriptor >= 0) close(holdDescriptor);
    holdDescriptor = -1;
#endif
}

#ifdef _WIN32
// A console's Ctrl-C reaches a Windows program on a thread of its own; there
// is nothing to hold back here.
InterruptsHeld::InterruptsHeld() {}
InterruptsHeld::~InterruptsHeld() {}
#else
InterruptsHeld::InterruptsHeld() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    sigprocmask(SIG_BLOCK, &interrupts, &saved_);
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
#endif

#include "JobFileGuard.h"

#include <atomic>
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

// One guarded job file. Written by the driver's one thread, read by the
// handler: the path is complete before the flag says so.
struct GuardedFile {
    volatile std::sig_atomic_t guarded;
    char path[MAX_PATH];
#ifndef _WIN32
    // The descriptor that holds the run's lock on the job file, or -1.
    int holdDescriptor;
#endif
};

GuardedFile guardedFiles[kGuardedJobFiles];

// The first SIGINT or SIGTERM that came, or 0.
volatile std::sig_atomic_t interruptSignal = 0;

extern "C" void RemoveGuardedFile(int signalNumber) {
    for (GuardedFile& file : guardedFiles)
        if (file.guarded) RemoveFile(file.path);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// The first interrupt only asks the run to end: the jobs in flight finish
// and are logged. A second one ends the driver at once.
extern "C" void StopRun(int signalNumber) {
    if (interruptSignal != 0) {
        RemoveGuardedFile(signalNumber);
        return;
    }
    interruptSignal = signalNumber;
    // Windows puts back the default after each signal.
    std::signal(signalNumber, StopRun);
}

}  // namespace

void InstallJobFileGuard() {
    std::signal(SIGINT, StopRun);
    std::signal(SIGTERM, StopRun);
#ifdef SIGHUP
    // The terminal is gone, and with it whoever would read the log.
    std::signal(SIGHUP, RemoveGuardedFile);
#endif
#ifdef SIGPIPE
    // A log reader that went away shows as a failed write, which ends the run.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

int InterruptSignal() { return interruptSignal; }

void EndAsInterrupted() {
    const int signalNumber = interruptSignal;
    if (signalNumber == 0) return;
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

int GuardJobFile(const char* path) {
    int slot = 0;
    while (slot < kGuardedJobFiles && guardedFiles[slot].guarded) ++slot;
    if (slot == kGuardedJobFiles) return -1;
    GuardedFile& file = guardedFiles[slot];
    std::strncpy(file.path, path, sizeof file.path - 1);
    file.path[sizeof file.path - 1] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    file.guarded = 1;
#ifndef _WIN32
    // Not inherited by the host that an activation may start meanwhile. A
    // file system without record locks gives no lock: its job files are then
    // never taken for stale, as the clean-up cannot lock them either.
    file.holdDescriptor = open(file.path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (file.holdDescriptor >= 0) jobfiles::TakeRunLock(file.holdDescriptor);
#endif
    return slot;
}

void ReleaseJobFile(int slot) {
    if (slot < 0 || slot >= kGuardedJobFiles) return;
    GuardedFile& file = guardedFiles[slot];
    if (!file.guarded) return;
    file.guarded = 0;
#ifndef _WIN32
    if (file.holdDescriptor >= 0) close(file.holdDescriptor);
    file.holdDescriptor = -1;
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

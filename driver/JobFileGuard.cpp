#include "JobFileGuard.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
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
    guarded = 0;
    std::strncpy(guardedPath, path, sizeof guardedPath - 1);
    guardedPath[sizeof guardedPath - 1] = '\0';
    guarded = 1;
}

void ReleaseJobFile() { guarded = 0; }

/*
 * Unblocks and resets the calling process's signals, since exec keeps the mask and ignored
 * signals.
 */
#include "ChildSignals.h"

#include <signal.h>

namespace platform {

void ResetSignalsForExec() {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP refuse this, without harm.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
}

}  // namespace platform

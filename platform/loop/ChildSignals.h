// The signal state a started program begins with: nothing blocked and every
// disposition the default, whatever the parent had set up for itself.
#pragma once

namespace platform {

// For the child between fork and exec: async-signal-safe calls only.
void ResetSignalsForExec();

}  // namespace platform

// How the layer turns a failed POSIX call into the Win32 last error.
#pragma once

#include "posix/Win32Types.h"

namespace platform {

// Sets the last error for errnoValue after a call on path failed. ENOENT
// means the file itself is missing (ERROR_FILE_NOT_FOUND) only when the
// folder that should hold it exists; otherwise a folder of the path is
// missing (ERROR_PATH_NOT_FOUND), as Windows tells the two apart.
void SetLastErrorFromErrno(int errnoValue, const char* path);

// The same for a call that involves no path.
void SetLastErrorFromErrno(int errnoValue);

}  // namespace platform

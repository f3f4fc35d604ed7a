// The one header through which the deliverables reach the operating system.
// On Windows it is the system's own headers; elsewhere our POSIX layer, which
// offers the same calls with the same names and meanings.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <ddeml.h>
#include <ole2.h>
#ifndef PATH_SEPARATOR
#define PATH_SEPARATOR '\\'
#endif
#else
#include "posix/Win32Types.h"
#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"
#include "posix/Win32Dde.h"
#include "posix/Win32Ole.h"
#endif

// The text form of a GUID, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", as the
// class registry stores class identifiers.
#pragma once

#include <string>

#include "../posix/Win32Ole.h"

namespace platform {

// Reads the braced text form (hex digits in either case). Returns false, and
// leaves *guid alone, for any other text.
bool ParseGuid(const std::string& text, GUID* guid);

// The braced text form in upper case.
std::string FormatGuid(const GUID& guid);

}  // namespace platform

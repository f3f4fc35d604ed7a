// Menu titles are in code page 932 (Shift-JIS); the host shows them in UTF-8.
#pragma once

#include <string>

namespace host {

// Converts a code page 932 text to UTF-8; a byte sequence that is not valid
// code page 932 becomes U+FFFD and the conversion goes on.
std::string Cp932ToUtf8(const std::string& text);

}  // namespace host

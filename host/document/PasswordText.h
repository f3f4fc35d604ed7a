#pragma once

#include <string>

namespace host {

// The bytes from which the AES-256 (revision 6) values are derived for a
// password as the host received it, prepared the way every reader prepares
// what its user types:
//
// 1. Code page. Texts reach the host as bytes of the job block. On this
//    system the code page of program arguments and terminals is UTF-8, so
//    bytes that are valid UTF-8 are taken as UTF-8; any other bytes are taken
//    as Windows-1252, the ANSI code page that the job format's texts were
//    written in, and converted to UTF-8.
// 2. SASLprep (RFC 4013): spaces mapped, characters that map to nothing
//    dropped, NFKC. A password that SASLprep refuses (it holds a prohibited
//    character such as a control character) is kept as its UTF-8 bytes: the
//    readers that do not prepare passwords open the file with those.
// 3. Cut to its first 127 bytes, even inside a character, as readers cut it.
//
// The result holds a secret: the caller wipes it.
std::string PreparePassword(const std::string& hostText);

// The longest password of revision 6, in bytes.
constexpr size_t kMaxPasswordBytes = 127;

}  // namespace host

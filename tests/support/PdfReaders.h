// The readers people open secured files in, each given a password's bytes as
// a user who typed them would give them: qpdf, Poppler, MuPDF (mutool),
// Ghostscript and pdf.js (under node, from tests/readers, which the package
// script installs).
//
// Each within its limits: Poppler's pdfinfo and pdftotext take at most 32
// bytes of a password, so a longer one goes to its library (poppler-cpp)
// alone, cut to the 127 bytes that count (its hash reads past the end of a
// longer one); pdf.js takes text, which it encodes as UTF-8 itself, so a
// password that is not UTF-8 cannot be given to it and is not. Nor is one
// given to Ghostscript (10.0): it opens no file with a password that is not
// UTF-8, whichever bytes the file's key came from, and ends with a
// segmentation fault, as it does for any wrong password.
#pragma once

#include <string>

namespace testsupport {

enum class PasswordRole { kUser, kOwner };

// A reader opens a file when it shows text on its first page (qpdf, which
// shows no text, must take the password as the role's).

// "" when every reader opens path with password; else " reader: what it
// said;" for each reader that did not.
std::string ReadersThatRefuse(const std::string& path, const std::string& password, PasswordRole role,
                              const std::string& text);

// "" when no reader opens path with password; else " reader" for each that did.
std::string ReadersThatOpen(const std::string& path, const std::string& password, PasswordRole role,
                            const std::string& text);

// True when the bytes are valid UTF-8 (no overlong form, no surrogate).
bool IsUtf8(const std::string& bytes);

}  // namespace testsupport

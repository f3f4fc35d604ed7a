#pragma once

#include <string>

namespace host {

// The bytes from which the AES-256 (revision 6) values are derived for a
// password as the host received it: the bytes the user gave, with no
// preparation, cut to their first 127 bytes, even where the cut falls inside
// a character. That is what qpdf, Poppler, MuPDF, Ghostscript and pdf.js hash
// when their user types a password, so the file opens in each of them with
// what was typed. Bytes that are not UTF-8 are kept as they are too: the
// readers that take a password as bytes (qpdf, Poppler, MuPDF) hash them so.
//
// The result holds a secret: the caller wipes it.
std::string PasswordBytes(const std::string& given);

// The longest password of revision 6, in bytes.
constexpr size_t kMaxPasswordBytes = 127;

}  // namespace host

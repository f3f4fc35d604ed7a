#pragma once

#include <string>

// The peer of the document model: libqpdf used directly, with the same
// encryption (AES-256) and the same safe save (an unnamed temporary file in
// the folder, flushed, named, renamed over the file, folder flushed).
void SecureWithQpdf(const std::string& path, const std::string& owner);

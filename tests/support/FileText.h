// Whole files as text, and text as lines, for tests.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// What WriteFile does when the file cannot be written.
enum class OnFailure { kIgnore, kThrow };
// Replaces the file's content with bytes.
void WriteFile(const std::string& path, const std::string& bytes, OnFailure onFailure = OnFailure::kIgnore);

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// Writes a test's input; throws when it cannot, so that no test runs on a
// file it failed to make.
inline void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, text, OnFailure::kThrow);
}

// True also for a symbolic link whose target is missing.
bool Exists(const std::string& path);
// The file's size, -1 when it has none.
long long FileSize(const std::string& path);
// The file's permission bits, 0 when it has none.
unsigned FileMode(const std::string& path);

// The names in a folder, sorted, without . and ..; throws when the folder
// cannot be read.
std::vector<std::string> ListFolder(const std::string& folder);

}  // namespace testsupport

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

// The host keeps its error texts to what the job block holds: a text that
// would not fit has the front of its path cut to "...". True when line is
// expected, or expected after prefix with some front cut so: prefix, "...",
// then the rest of expected from some point on.
bool SameOrCutAtTheFront(const std::string& line, const std::string& expected, const std::string& prefix);
// True when line names the file path: whole, or cut at the front to "..."
// with at least the file's folder and name left.
bool NamesFile(const std::string& line, const std::string& path);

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

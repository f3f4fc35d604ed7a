// The system's part of the host's log: where the text goes, and the process
// number that stamps each line.
#pragma once

#include <string>

namespace host {
namespace detail {

// Writes the whole text to the log's current target.
void WriteAll(const std::string& text);
unsigned long ProcessId();

}  // namespace detail
}  // namespace host

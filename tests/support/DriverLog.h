// A driver's log read back: an optional launch error, what the run said of
// its settings, the start line, the lines of the run, and the finish line
// when the run ended by itself.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The log split up: its lines without the launch error that came first, the
// (first) start line and the finish line that came last.
struct RunLog {
    bool launchError = false;  // "Error: cannot launch Acrobat" came first
    bool started = false;
    bool finished = false;
    std::vector<std::string> body;
};
RunLog ParseLog(const std::string& text);

// The lines of the log without its start and finish lines: a launch error
// that came first, then the body.
std::vector<std::string> FileLines(const std::string& text);

// True when line is the log's "Start" or "Finish" line (label) with its time,
// as in "Start at: Mon Jan 08 09:05:00 2001".
bool IsTimeLine(const std::string& line, const std::string& label);

}  // namespace testsupport

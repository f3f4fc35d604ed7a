#include "support/DriverLog.h"

#include <algorithm>
#include <regex>

#include "support/FileText.h"

namespace testsupport {

namespace {

const char kLaunchError[] = "Error: cannot launch Acrobat";

}  // namespace

bool IsTimeLine(const std::string& line, const std::string& label) {
    return std::regex_match(line,
                            std::regex(label + " at: \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}"));
}

RunLog ParseLog(const std::string& text) {
    RunLog log;
    std::vector<std::string> lines = Lines(text);
    if (!lines.empty() && lines.front() == kLaunchError) {
        log.launchError = true;
        lines.erase(lines.begin());
    }
    // What the run says of its settings (a warning) comes before its start line.
    const auto start =
        std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return IsTimeLine(line, "Start"); });
    if (start != lines.end()) {
        log.started = true;
        lines.erase(start);
    }
    if (!lines.empty() && IsTimeLine(lines.back(), "Finish")) {
        log.finished = true;
        lines.pop_back();
    }
    log.body = std::move(lines);
    return log;
}

std::vector<std::string> FileLines(const std::string& text) {
    RunLog log = ParseLog(text);
    if (log.launchError) log.body.insert(log.body.begin(), kLaunchError);
    return log.body;
}

}  // namespace testsupport

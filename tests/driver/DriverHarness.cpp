/*
 * Makes folders for the tests and peels a driver's log from both ends: an optional launch error
 * and start line in front, an optional finish line behind, the rest being the body.
 */
#include "DriverHarness.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

void MakeDirs(const std::string& path) { fs::create_directories(path); }

RunLog ParseLog(const std::string& text) {
    RunLog log;
    std::vector<std::string> lines = Lines(text);
    size_t i = 0;
    if (i < lines.size() && lines[i] == "Error: cannot launch Acrobat") {
        log.launchError = true;
        ++i;
    }
    if (i < lines.size() && lines[i].rfind("Start at: ", 0) == 0) {
        log.started = true;
        ++i;
    }
    size_t end = lines.size();
    // With a start line alone, i and end are both 1, so the body comes out empty instead of a
    // reversed range.
    if (end > i && lines[end - 1].rfind("Finish at: ", 0) == 0) {
        log.finished = true;
        --end;
    }
    log.body.assign(lines.begin() + static_cast<std::ptrdiff_t>(i),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
    return log;
}

}  // namespace testsupport

#include "DriverHarness.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

bool SignalPending(pid_t pid, int signalNumber) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (signalNumber - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    }
    return false;
}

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
    if (end > i && lines[end - 1].rfind("Finish at: ", 0) == 0) {
        log.finished = true;
        --end;
    }
    log.body.assign(lines.begin() + static_cast<std::ptrdiff_t>(i),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
    return log;
}

}  // namespace testsupport

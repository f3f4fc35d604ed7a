// The host's log entries, the same on every system: each line stamped with the
// time and the process; where they go is the system's part (HostLogOutput.h).
#include "HostLog.h"

#include <ctime>

#include "HostLogOutput.h"

namespace host {

namespace {

std::string currentPlugin;

}  // namespace

void HostLog::Write(const std::string& message) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    struct tm local;
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string prefix = std::string(stamp) + " pdfhost[" + std::to_string(detail::ProcessId()) + "]: ";

    std::string text;
    std::size_t start = 0;
    while (true) {
        std::size_t end = message.find('\n', start);
        std::string line = message.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text += prefix + line + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    detail::WriteAll(text);
}

const std::string& CurrentPlugin::Name() { return currentPlugin; }

CurrentPlugin::CurrentPlugin(const std::string& name) : previous_(currentPlugin) { currentPlugin = name; }

CurrentPlugin::~CurrentPlugin() { currentPlugin = previous_; }

}  // namespace host

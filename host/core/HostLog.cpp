#include "HostLog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace host {

namespace {

int logFd = STDERR_FILENO;
std::string currentPlugin;

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    struct passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Makes every missing folder of path with mode 0700.
bool MakeFolders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

void WriteAll(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(logFd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void HostLog::ToStderr() {
    Close();
    logFd = STDERR_FILENO;
}

std::string HostLog::StateFilePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder = state != nullptr && state[0] == '/' ? state : HomeFolder() + "/.local/state";
    return folder + "/pdfhost/pdfhost.log";
}

bool HostLog::ToStateFile(std::string* why) {
    std::string path = StateFilePath();
    std::string folder = path.substr(0, path.rfind('/'));
    if (!MakeFolders(folder)) {
        *why = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    Close();
    logFd = fd;
    return true;
}

void HostLog::Close() {
    if (logFd != STDERR_FILENO) ::close(logFd);
    logFd = STDERR_FILENO;
}

void HostLog::Write(const std::string& message) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string prefix = std::string(stamp) + " pdfhost[" + std::to_string(getpid()) + "]: ";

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
    WriteAll(text);
}

const std::string& CurrentPlugin::Name() { return currentPlugin; }

CurrentPlugin::CurrentPlugin(const std::string& name) : previous_(currentPlugin) { currentPlugin = name; }

CurrentPlugin::~CurrentPlugin() { currentPlugin = previous_; }

}  // namespace host

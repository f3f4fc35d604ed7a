// The host's log on POSIX: standard error, or a private file of the user's
// state folder.
#include "HostLog.h"
#include "HostLogOutput.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Either standard error or a file opened by ToStateFile, which Close must then close.
int logFd = STDERR_FILENO;

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // A relative HOME would make the log's path depend on the working directory, so the user
    // database is asked instead.
    if (home != nullptr && home[0] == '/') return home;
    struct passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Makes every missing folder of path with mode 0700.
bool MakeFolders(const std::string& path) {
    // Tries each prefix that ends at a slash or at the end of path: /a/b gives /a, then /a/b.
    // Starting at 1 skips the empty part before the leading slash.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        // A folder that already exists keeps its mode.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

namespace detail {

void WriteAll(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write may take only part of the text, so the loop goes on from where it stopped; on an
        // error the rest is dropped.
        ssize_t written = ::write(logFd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace detail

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
    // O_NOFOLLOW refuses a symbolic link as the log file itself, not in the folders above it. The
    // mode 0600 applies only when the file is created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // Only now is the old target given up, so a failed attempt leaves the log where it was.
    Close();
    logFd = fd;
    return true;
}

int HostLog::Descriptor() { return logFd; }

void HostLog::Close() {
    if (logFd != STDERR_FILENO) ::close(logFd);
    logFd = STDERR_FILENO;
}

}  // namespace host

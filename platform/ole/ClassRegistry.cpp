/*
 * Keeps automation classes as small key=value files, one per program id, named by the id in lower
 * case. Find and FindByClsid go through SearchFolders in order and take the first matching entry
 * that ReadEntry accepts; a refused file is passed over, so a later folder can still supply the
 * class. Register and Unregister change the user's folder only. Nothing is cached: each lookup
 * reads the environment and the files again.
 */
#include "ClassRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Guid.h"

namespace platform {

namespace {

// Far more than any entry needs.
constexpr off_t kMaxEntrySize = 64 * 1024;

std::string Lower(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string ExecutableFolder() {
    char path[PATH_MAX];
    // readlink writes no NUL, so one byte is kept free for it.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    std::string exe(path);
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Makes every missing folder of path, 0755 as data folders are.
bool MakeFolders(const std::string& path) {
    // For "/a/b" this makes "/a", then "/a/b"; starting at 1 skips the root.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what a plain file of that name gives, so the end result is checked to be a
    // folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text; the loop goes on from what was taken.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The id becomes a file name: without a slash and with a letter first, it can neither leave the
// folder nor name a hidden file.
bool ClassRegistry::IsValidProgId(const std::string& progId) {
    if (progId.empty() || progId.size() > 39) return false;
    if (!std::isalpha(static_cast<unsigned char>(progId[0]))) return false;
    for (char c : progId) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !(std::isalnum(u) || c == '.' || c == '_' || c == '-')) return false;
    }
    return true;
}

std::string ClassRegistry::UserFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Not <data>/ole/classes: that is where an install into ~/.local puts
    // its own registration, which --unregserver must never remove.
    if (data != nullptr && data[0] == '/') return std::string(data) + "/ole/user-classes";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/ole/user-classes";
    return std::string();
}

// The order decides which entry wins: the one installed beside the running program, then the
// user's, then the system's. A program in /opt/x/bin looks in /opt/x/bin/../share/ole/classes
// first.
std::vector<std::string> ClassRegistry::SearchFolders() {
    std::vector<std::string> folders;
    std::string exeFolder = ExecutableFolder();
    if (!exeFolder.empty()) folders.push_back(exeFolder + "/../share/ole/classes");
    std::string user = UserFolder();
    if (!user.empty()) folders.push_back(user);
    // System-wide: the XDG data folders, by default /usr/local/share and /usr/share.
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = (dataDirs != nullptr && dataDirs[0] != '\0') ? dataDirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(start, end - start);
        // Empty and relative parts are dropped: "/a::b:/c" gives the folders of /a and /c.
        if (!folder.empty() && folder[0] == '/') folders.push_back(folder + "/ole/classes");
        start = end + 1;
    }
    return folders;
}

bool ClassRegistry::ReadEntry(const std::string& file, ClassEntry* entry) {
    // An entry names a program to run: one that another user could have
    // written or changed is not taken.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntrySize) return false;
    if ((st.st_uid != ::getuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH) != 0) return false;
    std::ifstream in(file);
    if (!in) return false;
    // Filled apart from the caller's entry, which stays untouched when the file is refused
    // halfway.
    ClassEntry read;
    read.file = file;
    bool haveClsid = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) return false;
        // Split at the first '=', so "arg=--mode=x" gives the argument "--mode=x".
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "clsid") {
            if (haveClsid || !ParseGuid(value, &read.clsid)) return false;
            haveClsid = true;
        } else if (key == "server") {
            // A second server line refuses the entry, while arg lines may repeat, keep their order
            // and be empty.
            if (!read.server.empty() || value.empty()) return false;
            read.server = value;
        } else if (key == "arg") {
            read.args.push_back(value);
        } else {
            // One unknown key refuses the whole entry, so a new key makes the file unreadable to
            // programs without it.
            return false;
        }
    }
    // getline stops alike at the end and on a read error; bad() tells a cut-off read from a
    // complete one.
    if (in.bad() || !haveClsid || read.server.empty() || read.server[0] != '/') return false;
    *entry = read;
    return true;
}

bool ClassRegistry::Find(const std::string& progId, ClassEntry* entry) {
    if (!IsValidProgId(progId)) return false;
    for (const std::string& folder : SearchFolders()) {
        ClassEntry found;
        if (ReadEntry(folder + "/" + Lower(progId), &found)) {
            // The caller's spelling is kept here, whereas FindByClsid reports the lower-case file
            // name.
            found.progId = progId;
            *entry = found;
            return true;
        }
    }
    return false;
}

bool ClassRegistry::FindByClsid(const CLSID& clsid, ClassEntry* entry) {
    for (const std::string& folder : SearchFolders()) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) continue;
        // Names sorted so that two entries of one class resolve the same way every time.
        std::vector<std::string> names;
        while (dirent* d = ::readdir(dir)) {
            std::string name = d->d_name;
            // Find lower-cases the id and could not reach a name with capitals, so such a file is
            // not offered here either. The id check also drops ".", ".." and the temporary files
            // of Register.
            if (IsValidProgId(name) && name == Lower(name)) names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            ClassEntry found;
            if (ReadEntry(folder + "/" + name, &found) && found.clsid == clsid) {
                found.progId = name;
                *entry = found;
                return true;
            }
        }
    }
    return false;
}

bool ClassRegistry::Register(const std::string& progId, const CLSID& clsid, const std::string& serverPath,
                             const std::vector<std::string>& args) {
    // A line break in the path or an argument would be read back as a further key line, so it is
    // refused before anything is written.
    if (!IsValidProgId(progId) || serverPath.empty() || serverPath[0] != '/' ||
        serverPath.find('\n') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    for (const std::string& arg : args)
        if (arg.find('\n') != std::string::npos) {
            errno = EINVAL;
            return false;
        }
    std::string folder = UserFolder();
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!MakeFolders(folder)) return false;

    std::ostringstream text;
    text << "clsid=" << FormatGuid(clsid) << "\n" << "server=" << serverPath << "\n";
    for (const std::string& arg : args) text << "arg=" << arg << "\n";

    // Written beside the entry and renamed over it, so a reader sees the old or the new one.
    std::string target = folder + "/" + Lower(progId);
    // The leading dot keeps a half-written file out of FindByClsid, and the same folder keeps the
    // rename within one file system.
    std::string temp = folder + "/." + Lower(progId) + ".XXXXXX";
    int fd = ::mkstemp(&temp[0]);
    if (fd < 0) return false;
    // mkstemp makes the file 0600, so it is opened to other readers here. The data is synced
    // before the rename, so that the entry's name does not come to stand for unwritten contents
    // after a crash.
    bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text.str()) && ::fsync(fd) == 0;
    // Kept now, since close and unlink may overwrite the errno the caller is to see.
    int saved = errno;
    ::close(fd);
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    // Everything up to the rename worked, so the rename's own error is the one to report.
    if (ok) saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

bool ClassRegistry::Unregister(const std::string& progId) {
    if (!IsValidProgId(progId)) {
        errno = EINVAL;
        return false;
    }
    std::string folder = UserFolder();
    // Without a user folder there can be no registration to remove, which counts as success.
    if (folder.empty()) return true;
    std::string target = folder + "/" + Lower(progId);
    // A missing entry also counts as removed, so a second call succeeds. Find may still return the
    // id from another folder.
    return ::unlink(target.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform

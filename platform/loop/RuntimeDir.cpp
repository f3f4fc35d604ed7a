#include "RuntimeDir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SocketAddress.h"

namespace platform {

namespace {

// The longest socket name the layer makes: an automation class's ("ole-"
// and a braced GUID) with room to spare, which also covers a DDE service's
// shortened name with the suffix of a further server.
constexpr size_t kLongestSocketName = 54;

std::string FolderName() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/dde";
    return "/tmp/dde-" + std::to_string(::getuid());
}

// What is wrong with the folder, or the empty text when it is a folder of
// this user that no one else may write.
std::string Unsafety(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != ::getuid()) return "owned by user " + std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("writable by other users (mode ") + mode + ")";
    }
    return std::string();
}

}  // namespace

std::string RuntimeDir::Path() {
    std::string problem;
    std::string folder = Check(&problem);
    if (!problem.empty()) return std::string();
    if (!SocketsFit(folder)) {
        errno = ENAMETOOLONG;
        return std::string();
    }
    return folder;
}

bool RuntimeDir::SocketsFit(const std::string& folder) {
    return SocketAddress::NameRoom(folder) >= kLongestSocketName;
}

std::string RuntimeDir::Check(std::string* problem) {
    problem->clear();
    std::string folder = FolderName();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        *problem = std::string("it cannot be made: ") + std::strerror(error);
        errno = error;
        return folder;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        const int error = errno;
        *problem = std::string("it cannot be read: ") + std::strerror(error);
        errno = error;
        return folder;
    }
    *problem = Unsafety(st);
    if (!problem->empty()) errno = EACCES;
    return folder;
}

std::string RuntimeDir::Entry(const std::string& name) {
    std::string folder = Path();
    if (folder.empty()) return folder;
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folder + "/" + lower;
}

bool RuntimeDir::PeerIsSameUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace platform

#include "RuntimeDir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

std::string FolderName() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/dde";
    return "/tmp/dde-" + std::to_string(::getuid());
}

bool IsPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string RuntimeDir::Path() {
    std::string folder = FolderName();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::string();
    if (!IsPrivateFolder(st)) {
        errno = EACCES;
        return std::string();
    }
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

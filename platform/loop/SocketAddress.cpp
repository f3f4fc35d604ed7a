#include "SocketAddress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kFolderRoute = "/proc/self/fd/";
// The room of a path in an address, the NUL left out.
constexpr size_t kPathRoom = sizeof(sockaddr_un{}.sun_path) - 1;
// The route's own length with the longest descriptor number and the slash.
constexpr size_t kRouteLength = 14 + 10 + 1;

// True when this process can reach its descriptors by path.
bool RouteWorks() {
    static const bool works = ::access(kFolderRoute, X_OK) == 0;
    return works;
}

}  // namespace

SocketAddress::SocketAddress(const std::string& path) {
    address_.sun_family = AF_UNIX;
    if (path.size() <= kPathRoom) {
        std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
        valid_ = true;
        return;
    }
    errno = ENAMETOOLONG;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || !RouteWorks()) return;
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        errno = ENAMETOOLONG;
        return;
    }
    // The route must name that very folder: a /proc of another process
    // (a container's, say) would not.
    const std::string route = kFolderRoute + std::to_string(fd) + "/" + name;
    struct stat held {};
    struct stat seen {};
    if (route.size() > kPathRoom || ::fstat(fd, &held) != 0 ||
        ::stat((kFolderRoute + std::to_string(fd)).c_str(), &seen) != 0 || held.st_dev != seen.st_dev ||
        held.st_ino != seen.st_ino) {
        ::close(fd);
        errno = ENAMETOOLONG;
        return;
    }
    std::memcpy(address_.sun_path, route.c_str(), route.size() + 1);
    folderFd_ = fd;
    valid_ = true;
}

SocketAddress::~SocketAddress() {
    if (folderFd_ >= 0) {
        const int error = errno;
        ::close(folderFd_);
        errno = error;
    }
}

size_t SocketAddress::NameRoom(const std::string& folder) {
    const size_t direct = folder.size() + 1 < kPathRoom ? kPathRoom - folder.size() - 1 : 0;
    return RouteWorks() ? std::max(direct, kPathRoom - kRouteLength) : direct;
}

}  // namespace platform

/*
 * Maps a service name to socket paths in the runtime folder. Client and server work out the path
 * separately, so the same name must give the same result in every process. Further servers append
 * a suffix to that path, and ServerSocketPaths finds them again by scanning the folder for it.
 */
#include "ServiceSocketPath.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "loop/RuntimeDir.h"
#include "loop/SocketAddress.h"

namespace platform::dde {

namespace {

// "My App" becomes "my%20app". '%' is escaped as well, so an escaped byte cannot be confused with
// the same characters in a name.
std::string Encode(const std::string& service) {
    std::string encoded;
    for (char c : service) {
        unsigned char byte = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::isalnum(byte) || byte == '-' || byte == '_' || byte == '.') {
            encoded += static_cast<char>(byte);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", byte);
            encoded += escaped;
        }
    }
    return encoded;
}

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ULL;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

std::string ServiceSocketPath(const std::string& service) {
    std::string folder = RuntimeDir::Path();
    if (folder.empty()) return folder;
    // Room for the suffix of a further server of the name.
    const size_t room = SocketAddress::NameRoom(folder);
    const std::string prefix = "dde-";
    // Holds '~', 16 hex digits and the terminating null.
    char hash[18];
    // At least 22 + 4 + 17 = 43 bytes must fit, which also keeps the subtractions below from
    // wrapping around.
    if (room < kServerSuffixRoom + prefix.size() + sizeof hash - 1) {
        errno = ENAMETOOLONG;
        return std::string();
    }
    const size_t limit = room - kServerSuffixRoom;
    std::string encoded = Encode(service);
    if (prefix.size() + encoded.size() <= limit) return folder + "/" + prefix + encoded;

    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(encoded)));
    // With room for 80 bytes the limit is 58, so 58 - 4 - 17 = 37 bytes of the name are kept.
    // Encode never emits '~', so a shortened name cannot equal a full one.
    size_t keep = limit - prefix.size() - (sizeof hash - 1);
    return folder + "/" + prefix + encoded.substr(0, keep) + hash;
}

std::string FurtherServerSocketPath(const std::string& service) {
    static std::atomic<unsigned> counter{0};
    std::string base = ServiceSocketPath(service);
    if (base.empty()) return base;
    // The process number separates processes and the counter separates calls within one. At most 1
    // + 10 + 1 + 10 = 22 characters are added, which is kServerSuffixRoom.
    return base + kServerMark + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::vector<std::string> ServerSocketPaths(const std::string& service) {
    std::vector<std::string> paths;
    std::string base = ServiceSocketPath(service);
    if (base.empty()) return paths;
    size_t slash = base.rfind('/');
    std::string folder = base.substr(0, slash);
    std::string first = base.substr(slash + 1);
    // Ending the prefix with '@' keeps "mail" from picking up the files of "mailbox".
    std::string prefix = first + kServerMark;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return paths;
    bool hasFirst = false;
    std::vector<std::string> further;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == first)
            hasFirst = true;
        else if (name.compare(0, prefix.size(), prefix) == 0)
            further.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    // readdir gives no fixed order. The sort is by text, so "@10-10" comes before "@10-2".
    std::sort(further.begin(), further.end());
    if (hasFirst) paths.push_back(base);
    paths.insert(paths.end(), further.begin(), further.end());
    return paths;
}

}  // namespace platform::dde

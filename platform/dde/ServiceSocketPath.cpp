#include "ServiceSocketPath.h"

#include <sys/un.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "loop/RuntimeDir.h"

namespace platform::dde {

namespace {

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
    const size_t limit = sizeof(sockaddr_un{}.sun_path) - 1;  // room for the NUL
    std::string prefix = folder + "/dde-";
    std::string encoded = Encode(service);
    if (prefix.size() + encoded.size() <= limit) return prefix + encoded;

    char hash[18];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(encoded)));
    if (prefix.size() + sizeof hash - 1 > limit) {
        errno = ENAMETOOLONG;
        return std::string();
    }
    size_t keep = limit - prefix.size() - (sizeof hash - 1);
    return prefix + encoded.substr(0, keep) + hash;
}

}  // namespace platform::dde

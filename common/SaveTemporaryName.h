// The name of the temporary file that the host writes a saved document into,
// beside the document, when the file system has no unnamed files. Its form is
// fixed, so that a file left by a host that was killed is recognised: the
// host removes such files of its own, and the driver's walk never takes one
// as a document. The form: ".nvsave-", eight lower-case hex digits, ".tmp".
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace savetemp {

constexpr const char kPrefix[] = ".nvsave-";
constexpr const char kSuffix[] = ".tmp";
constexpr size_t kDigits = 8;

inline std::string MakeName(unsigned number) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%08x%s", kPrefix, number, kSuffix);
    return name;
}

inline bool IsName(const char* name) {
    const size_t prefix = sizeof kPrefix - 1;
    const size_t suffix = sizeof kSuffix - 1;
    if (std::strlen(name) != prefix + kDigits + suffix) return false;
    if (std::strncmp(name, kPrefix, prefix) != 0) return false;
    for (size_t i = prefix; i < prefix + kDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return std::strcmp(name + prefix + kDigits, kSuffix) == 0;
}

}  // namespace savetemp

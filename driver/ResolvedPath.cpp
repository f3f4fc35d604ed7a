/*
 * Resolves a path through realpath, reporting failure by an empty string and errno instead of
 * throwing.
 */
#include "ResolvedPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

std::string ResolvedPath(const std::string& path) {
#ifdef _WIN32
    (void)path;
    errno = EINVAL;
    return std::string();
#else
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::string();
    return resolved;
#endif
}

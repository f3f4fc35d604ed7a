// Windows' matching of a file name against a search pattern.
#include <cstring>
#include <string>

#include "posix/Win32Files.h"

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// '*' matches any run of characters, '?' exactly one, anything else itself
// (ASCII case-insensitive). Iterative, with one point to come back to.
bool Match(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern != '\0' && Fold(*pattern) == Fold(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace

bool WildcardMatch(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    // "*.*" is every name, with or without a dot, as in DOS.
    if (std::strcmp(pattern, "*.*") == 0) return true;
    if (Match(pattern, name)) return true;
    // A pattern ending in ".*" also takes a name without any extension
    // ("report.*" finds "report"), and one ending in "." takes exactly the
    // names without a dot ("*." finds "report").
    const size_t length = std::strlen(pattern);
    if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' &&
        std::strchr(name, '.') == nullptr) {
        return Match(std::string(pattern, length - 2).c_str(), name);
    }
    if (length >= 1 && pattern[length - 1] == '.' && std::strchr(name, '.') == nullptr) {
        return Match(std::string(pattern, length - 1).c_str(), name);
    }
    return false;
}

// Windows' matching of a file name against a search pattern.
#include <cstring>
#include <string>

#include "posix/Win32Files.h"

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// '*' matches any run of characters, anything but '*' and '?' itself (ASCII
// case-insensitive). '?' matches one character, except before a dot or at the
// end of the name, where a run of '?' matches nothing, as in DOS: "a?.pdf"
// finds "a.pdf" and "ab.pdf". Iterative, with one point to come back to: a
// run from an earlier start never gets past one from a later start (a '?'
// never consumes a dot), so the last star is the only one worth retrying.
bool Match(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' && *name == '.') {
            while (*pattern == '?') ++pattern;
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
    while (*pattern == '*' || *pattern == '?') ++pattern;
    return *pattern == '\0';
}

}  // namespace

bool WildcardMatch(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    // "*.*" is every name, with or without a dot, as in DOS.
    if (std::strcmp(pattern, "*.*") == 0) return true;
    if (Match(pattern, name)) return true;
    // A pattern whose last dot is followed only by wildcards, or by nothing,
    // also takes a name without any dot, matched against what comes before
    // that dot: "report.*" and "*.?" find "report", "*." finds exactly the
    // names without a dot.
    const char* lastDot = std::strrchr(pattern, '.');
    if (lastDot != nullptr && lastDot[std::strspn(lastDot + 1, "*?") + 1] == '\0' &&
        std::strchr(name, '.') == nullptr) {
        return Match(std::string(pattern, lastDot).c_str(), name);
    }
    return false;
}

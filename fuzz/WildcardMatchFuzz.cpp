// The directory search's name matching against a plain dynamic-programming
// matcher of the same rules. Input: pattern, a NUL, then the name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "posix/Win32Files.h"

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// '*' any run, '?' one character (but a run of '?' before a dot or at the
// end of the name matches nothing), other characters themselves, ASCII
// case-insensitive: match[i][j] is pattern[i..] against name[j..].
bool Reference(const std::string& pattern, const std::string& name) {
    const size_t p = pattern.size(), n = name.size();
    std::vector<std::vector<char>> match(p + 1, std::vector<char>(n + 1, 0));
    match[p][n] = 1;
    for (size_t i = p; i-- > 0;) {
        for (size_t j = n + 1; j-- > 0;) {
            if (pattern[i] == '*') {
                match[i][j] = match[i + 1][j] || (j < n && match[i][j + 1]);
            } else if (pattern[i] == '?' && (j == n || name[j] == '.')) {
                size_t end = i;
                while (end < p && pattern[end] == '?') ++end;
                match[i][j] = match[end][j];
            } else if (j < n && (pattern[i] == '?' || Fold(pattern[i]) == Fold(name[j]))) {
                match[i][j] = match[i + 1][j + 1];
            }
        }
    }
    return match[0][0] != 0;
}

// The DOS forms on top: "*.*" is every name; "x.", "x.*", "x.?" (a last dot
// followed by wildcards only) also take a name with no dot at all, matched
// against "x".
bool ReferenceWithDosForms(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*") return true;
    if (Reference(pattern, name)) return true;
    const size_t lastDot = pattern.rfind('.');
    if (name.find('.') == std::string::npos && lastDot != std::string::npos &&
        pattern.find_first_not_of("*?", lastDot + 1) == std::string::npos)
        return Reference(pattern.substr(0, lastDot), name);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Names and patterns longer than a path do not occur; the limit keeps the
    // reference's table small.
    if (size > 600) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* split = static_cast<const char*>(std::memchr(bytes, '\0', size));
    if (split == nullptr) return 0;
    std::string pattern(bytes, split);
    const char* nameStart = split + 1;
    const char* nameEnd = static_cast<const char*>(std::memchr(nameStart, '\0', bytes + size - nameStart));
    std::string name(nameStart, nameEnd ? nameEnd : bytes + size);

    const bool got = WildcardMatch(pattern.c_str(), name.c_str());
    FUZZ_CHECK(got == ReferenceWithDosForms(pattern, name));
    // A pattern with no wildcard finds its own name in any letter case.
    if (name.find_first_of("*?") == std::string::npos) {
        std::string upper = name;
        for (char& c : upper) c = Fold(c);
        FUZZ_CHECK(WildcardMatch(upper.c_str(), name.c_str()));
    }
    return 0;
}

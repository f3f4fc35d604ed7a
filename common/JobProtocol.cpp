#include "JobProtocol.h"

namespace {

// Drops first and last when the text is not empty and starts and ends with
// them. A text of one character that is both counts as both.
bool StripPair(std::string_view& text, char first, char last) {
    if (text.empty() || text.front() != first || text.back() != last) return false;
    text.remove_prefix(1);
    if (!text.empty()) text.remove_suffix(1);
    return true;
}

}  // namespace

bool ParseJobCommand(std::string_view command, std::string_view* path) {
    static const std::string_view kKeyword = kJobCommandKeyword;
    std::string_view rest = command;
    // A single '[' or ']' is no command: the brackets are two characters.
    if (rest.size() < 2 || !StripPair(rest, '[', ']')) return false;
    if (rest.substr(0, kKeyword.size()) != kKeyword) return false;
    rest.remove_prefix(kKeyword.size());
    if (rest.size() < 2 || !StripPair(rest, '(', ')')) return false;
    if (!StripPair(rest, '"', '"')) return false;
    *path = rest;
    return true;
}

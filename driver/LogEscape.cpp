/*
 * Makes text fit on one log line: a first scan hands back text without control characters as it
 * is, and only otherwise is an escaped string built, character by character.
 */
#include "LogEscape.h"

#include <algorithm>

namespace {

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20, so UTF-8
    // text would be escaped.
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string EscapeControlCharacters(const std::string& text) {
    if (std::none_of(text.begin(), text.end(), IsControl)) return text;
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                if (IsControl(c)) {
                    escaped += "\\x";
                    // The two halves of the byte index the digits: 0x1B gives 1 and 11, hence
                    // "\x1b".
                    escaped += kHex[byte >> 4];
                    escaped += kHex[byte & 0xF];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

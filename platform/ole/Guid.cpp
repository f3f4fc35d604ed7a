/*
 * Converts a GUID to and from its braced text. ParseGuid checks the fixed layout first, then reads
 * each group of hex digits at its known position; FormatGuid writes the same layout.
 */
#include "Guid.h"

#include <cstdio>

namespace platform {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads count hex digits at text[pos]; false when one is not a hex digit.
bool ReadHex(const std::string& text, size_t pos, size_t count, uint32_t* value) {
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i) {
        int digit = HexValue(text[pos + i]);
        if (digit < 0) return false;
        // Each digit shifts the earlier ones up four bits, so "1A" gives 1, then 0x1A. Eight
        // digits fill the value.
        v = (v << 4) | static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
}

}  // namespace

bool ParseGuid(const std::string& text, GUID* guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    // The length is known to be 38 here, so every fixed position below lies inside the text.
    GUID g{};
    uint32_t v = 0;
    if (!ReadHex(text, 1, 8, &v)) return false;
    g.Data1 = v;
    if (!ReadHex(text, 10, 4, &v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, &v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    // The gap between 22 and 25 steps over the dash at 24.
    static const size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePos[i], 2, &v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *guid = g;
    return true;
}

std::string FormatGuid(const GUID& g) {
    // 38 characters and the terminating zero.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

}  // namespace platform

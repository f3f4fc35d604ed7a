#pragma once

#include <cstdint>
#include <vector>

namespace host {

// Maps RGB colours to the index of the nearest entry of a colour table
// (smallest squared distance; on a tie the lower index). Pages have few
// distinct colours, so answers are kept in a small cache.
class NearestColour {
public:
    // table: (highIndex + 1) entries of red, green, blue.
    NearestColour(const unsigned char* table, int highIndex);

    uint8_t IndexOf(uint32_t rgb);  // rgb = 0xRRGGBB

private:
    uint8_t Search(uint32_t rgb) const;

    static constexpr unsigned kCacheSize = 4096;
    std::vector<unsigned char> table_;
    int entries_;
    std::vector<uint32_t> cachedColour_;  // colour | 0x1000000 when the slot is used
    std::vector<uint8_t> cachedIndex_;
};

}  // namespace host

#pragma once

#include <cstdint>
#include <vector>

namespace host {

// Maps RGB colours to the index of the nearest entry of a colour table
// (smallest squared distance; on a tie the lower index). The search walks
// the entries in order of red outwards from the colour's own red and stops
// once red alone is farther than the best found; answers are kept in a
// small cache, since pages have many pixels of few colours.
class NearestColour {
public:
    // table: (highIndex + 1) entries of red, green, blue.
    NearestColour(const unsigned char* table, int highIndex);

    uint8_t IndexOf(uint32_t rgb);  // rgb = 0xRRGGBB

private:
    struct Entry {
        int red, green, blue, index;
    };
    uint8_t Search(uint32_t rgb) const;

    static constexpr unsigned kCacheSize = 16384;
    std::vector<Entry> byRed_;            // the table sorted by red, then index
    std::vector<int> firstWithRed_;       // 257 positions: first entry whose red >= r
    std::vector<uint32_t> cachedColour_;  // colour | 0x1000000 when the slot is used
    std::vector<uint8_t> cachedIndex_;
};

}  // namespace host

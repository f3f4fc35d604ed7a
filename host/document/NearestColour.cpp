/*
 * Sorts the colour table by red and notes where each red value begins, so that a search can start
 * beside the wanted red. IndexOf answers from a cache with one slot per hash and calls Search on a
 * miss; a colour that hashes to a used slot replaces its holder.
 */
#include "NearestColour.h"

#include <algorithm>

namespace host {

NearestColour::NearestColour(const unsigned char* table, int highIndex)
    : firstWithRed_(257, 0), cachedColour_(kCacheSize, 0), cachedIndex_(kCacheSize, 0) {
    for (int i = 0; i <= highIndex; ++i) byRed_.push_back({table[i * 3], table[i * 3 + 1], table[i * 3 + 2], i});
    std::stable_sort(byRed_.begin(), byRed_.end(), [](const Entry& a, const Entry& b) { return a.red < b.red; });
    // With reds 10, 10 and 200, position 10 holds 0, position 11 holds 2 and position 201 holds 3,
    // the entry count, meaning none.
    for (int r = 0, at = 0; r <= 256; ++r) {
        while (at < static_cast<int>(byRed_.size()) && byRed_[at].red < r) ++at;
        firstWithRed_[r] = at;
    }
}

uint8_t NearestColour::IndexOf(uint32_t rgb) {
    // Clears the top byte, which the cache uses for its flag.
    rgb &= 0xFFFFFF;
    // The product wraps at 32 bits and its top 14 bits give a slot from 0 to 16383.
    const unsigned slot = (rgb * 2654435761u) >> 18 & (kCacheSize - 1);
    // Without the flag, black (0) would match a slot never filled.
    if (cachedColour_[slot] != (rgb | 0x1000000)) {
        cachedColour_[slot] = rgb | 0x1000000;
        cachedIndex_[slot] = Search(rgb);
    }
    return cachedIndex_[slot];
}

uint8_t NearestColour::Search(uint32_t rgb) const {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int best = -1;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry considered
    // is taken.
    int bestDistance = 1 << 30;
    const auto consider = [&](const Entry& e) {
        const int dg = g - e.green, db = b - e.blue, dr = r - e.red;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance || (distance == bestDistance && e.index < best)) {
            bestDistance = distance;
            best = e.index;
        }
    };
    // Outwards from the colour's red, up and down in turn; a side ends when
    // its red difference alone exceeds the best distance (an equal one may
    // still tie with a lower index).
    int up = firstWithRed_[r], down = up - 1;
    const int count = static_cast<int>(byRed_.size());
    bool upOpen = up < count, downOpen = down >= 0;
    while (upOpen || downOpen) {
        if (upOpen) {
            const int dr = byRed_[up].red - r;
            // With a best distance of 25, a red difference of 6 (36) closes this side, while 5
            // (25) is still considered.
            if (dr * dr > bestDistance) {
                upOpen = false;
            } else {
                consider(byRed_[up]);
                upOpen = ++up < count;
            }
        }
        if (downOpen) {
            const int dr = r - byRed_[down].red;
            if (dr * dr > bestDistance) {
                downOpen = false;
            } else {
                consider(byRed_[down]);
                downOpen = --down >= 0;
            }
        }
    }
    // CreateThumbnails admits a highIndex of 0 to 255 only, so an entry exists and its index fits
    // a byte.
    return static_cast<uint8_t>(best);
}

}  // namespace host

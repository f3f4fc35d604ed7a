#include "NearestColour.h"

namespace host {

NearestColour::NearestColour(const unsigned char* table, int highIndex)
    : table_(table, table + (highIndex + 1) * 3),
      entries_(highIndex + 1),
      cachedColour_(kCacheSize, 0),
      cachedIndex_(kCacheSize, 0) {}

uint8_t NearestColour::IndexOf(uint32_t rgb) {
    const uint32_t tagged = (rgb & 0xFFFFFF) | 0x1000000;
    const unsigned slot = ((rgb & 0xFFFFFF) * 2654435761u) >> 20 & (kCacheSize - 1);
    if (cachedColour_[slot] != tagged) {
        cachedColour_[slot] = tagged;
        cachedIndex_[slot] = Search(rgb);
    }
    return cachedIndex_[slot];
}

uint8_t NearestColour::Search(uint32_t rgb) const {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < entries_; ++i) {
        const int dr = r - table_[i * 3], dg = g - table_[i * 3 + 1], db = b - table_[i * 3 + 2];
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0) break;
        }
    }
    return static_cast<uint8_t>(best);
}

}  // namespace host

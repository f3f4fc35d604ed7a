/*
 * Checks that host::NearestColour gives the same table index as a plain search through the whole
 * table. BruteForce is the reference: it sums the squared differences in red, green and blue and
 * keeps the lowest index among equals. Two tests compare both on 20000 pseudo-random colours; the
 * other two pin single answers worked out by hand. Ties matter because a table may hold the same
 * colour twice.
 */
#include <gtest/gtest.h>

#include <random>

#include "DocumentTestSupport.h"
#include "NearestColour.h"

namespace {

int BruteForce(const std::vector<unsigned char>& table, uint32_t rgb) {
    const int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    // The largest distance possible is 3 * 255 * 255 = 195075, far below 1 << 30, so entry 0
    // replaces the start value.
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < static_cast<int>(table.size() / 3); ++i) {
        const int dr = r - table[i * 3], dg = g - table[i * 3 + 1], db = b - table[i * 3 + 2];
        if (dr * dr + dg * dg + db * db < bestDistance) {
            bestDistance = dr * dr + dg * dg + db * db;
            best = i;
        }
    }
    return best;
}

TEST(DocumentNearestColourTest, AgreesWithAFullSearchThroughTheCache) {
    const auto table = testsupport::ThumbnailPalette();
    host::NearestColour colours(table.data(), 255);
    // A fixed seed gives the same colours on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Many more colours than cache slots, each asked twice, so that
    // colliding slots are refilled and reused.
    std::vector<uint32_t> asked;
    for (int i = 0; i < 20000; ++i) asked.push_back(random() & 0xFFFFFF);
    for (int round = 0; round < 2; ++round) {
        for (uint32_t rgb : asked) ASSERT_EQ(colours.IndexOf(rgb), BruteForce(table, rgb)) << std::hex << rgb;
    }
}

TEST(DocumentNearestColourTest, AgreesWithAFullSearchOnARandomTableWithRepeatedEntries) {
    std::mt19937 random(11);
    std::vector<unsigned char> table;
    for (int i = 0; i < 200; ++i) {
        for (int k = 0; k < 3; ++k) table.push_back(static_cast<unsigned char>(random() & 0xF0));  // coarse: many ties
    }
    table.insert(table.end(), table.begin(), table.begin() + 56 * 3);  // exact repeats at higher indices
    // The second argument is the highest index, not the count: 200 + 56 entries give 255.
    host::NearestColour colours(table.data(), static_cast<int>(table.size() / 3) - 1);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t rgb = random() & 0xFFFFFF;
        ASSERT_EQ(colours.IndexOf(rgb), BruteForce(table, rgb)) << std::hex << rgb;
    }
}

TEST(DocumentNearestColourTest, KnownColoursOfThePalette) {
    const auto table = testsupport::ThumbnailPalette();
    host::NearestColour colours(table.data(), 255);
    EXPECT_EQ(colours.IndexOf(0x000000), 0);
    EXPECT_EQ(colours.IndexOf(0xFFFFFF), 215);  // the first white wins over 226..255
    EXPECT_EQ(colours.IndexOf(0x111111), 216);
    EXPECT_EQ(colours.IndexOf(0x000033), 1);
    EXPECT_EQ(colours.IndexOf(0x330000), 36);
}

TEST(DocumentNearestColourTest, SmallTableUsesOnlyItsEntries) {
    const unsigned char table[] = {255, 0, 0, 0, 0, 255};
    host::NearestColour colours(table, 1);
    // Red is 17 * 17 + 2 * 16 * 16 = 801 away.
    EXPECT_EQ(colours.IndexOf(0xEE1010), 0);
    EXPECT_EQ(colours.IndexOf(0x1010EE), 1);
    // Both entries miss two channels by 255, which makes 130050 each.
    EXPECT_EQ(colours.IndexOf(0xFFFFFF), 0);  // equally far: the lower index
}

}  // namespace

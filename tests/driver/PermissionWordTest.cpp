// The permission word handed to the Standard security handler.
#include <gtest/gtest.h>

#include "PermissionWord.h"

namespace {

// A set flag clears its bit from 0xFFFFFFFC, so flags combine by subtraction: the first (0x4) and
// third (0x10) together give 0xFFFFFFE8.
TEST(PermissionWord, OneBitPerRestriction) {
    struct {
        // Filled by position, so reordering the bool members of Restrictions would pair the rows
        // with the wrong bits.
        Restrictions restrictions;
        uint32_t word;
    } cases[] = {
        {{false, false, false, false, false, false, false}, 0xFFFFFFFCu},
        {{true, false, false, false, false, false, false}, 0xFFFFFFF8u},
        {{false, true, false, false, false, false, false}, 0xFFFFFFF4u},
        {{false, false, true, false, false, false, false}, 0xFFFFFFECu},
        {{false, false, false, true, false, false, false}, 0xFFFFFFDCu},
        {{false, false, false, false, true, false, false}, 0xFFFFFFBCu},
        {{false, false, false, false, false, true, false}, 0xFFFFFF7Cu},
        {{false, false, false, false, false, false, true}, 0xFFFF7FFCu},
        {{true, false, true, false, false, false, false}, 0xFFFFFFE8u},
        {{true, true, true, true, true, true, true}, 0xFFFF7F00u},
    };
    // A mismatch does not stop the loop; the hex word in the message tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(MakePermissionWord(c.restrictions), c.word) << std::hex << c.word;
}

}  // namespace

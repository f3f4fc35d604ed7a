// The job block as bytes in a file: where a peer finds each field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "JobBlock.h"

namespace {

// Lays a JobBlock over a plain byte array, fills it through its fields and reads the values back
// at fixed offsets, so a change of layout fails here. WordAt puts four bytes together lowest
// first, so the bytes 01 00 00 00 give 1 whatever the byte order of the machine.
uint32_t WordAt(const unsigned char* bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

TEST(JobBlock, FieldsLandAtTheirOffsetsLittleEndian) {
    // Starts as zeros, which the checks of untouched bytes below rely on.
    unsigned char bytes[1320] = {};
    auto* block = reinterpret_cast<JobBlock*>(bytes);
    std::memcpy(block->magic, "KVRN", 4);
    block->version = kJobBlockVersion;
    block->blockSize = kJobBlockSize;
    std::strcpy(block->sourcePath, "/data/in.pdf");
    std::strcpy(block->targetPath, "/data/out.pdf");
    std::strcpy(block->userPassword, "user");
    std::strcpy(block->ownerPassword, "owner");
    block->permissions = 0xFFFFFFF8;
    // The three values differ so that swapped fields would be noticed.
    block->linearize = 1;
    block->createThumbnails = 2;
    block->deleteThumbnails = 3;
    std::strcpy(block->errorText, "oops");

    EXPECT_EQ(WordAt(bytes, 0), kJobBlockMagic);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "KVRN");
    EXPECT_EQ(WordAt(bytes, 4), 1u);
    EXPECT_EQ(WordAt(bytes, 8), 1320u);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 12), "/data/in.pdf");
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 273), "/data/out.pdf");
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 534), "user");
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 790), "owner");
    // The password fields are 256 bytes apart (534, 790), and 790 + 256 = 1046. Two bytes of
    // padding follow, so that the permissions start at 1048, a multiple of four.
    EXPECT_EQ(bytes[1046], 0);
    EXPECT_EQ(bytes[1047], 0);
    EXPECT_EQ(WordAt(bytes, 1048), 0xFFFFFFF8u);
    EXPECT_EQ(WordAt(bytes, 1052), 1u);
    EXPECT_EQ(WordAt(bytes, 1056), 2u);
    EXPECT_EQ(WordAt(bytes, 1060), 3u);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 1064), "oops");
    EXPECT_EQ(bytes[1319], 0);
}

}  // namespace

// The one record that passes between the driver and the plug-in: a job in a
// file of exactly 1320 bytes. Numbers are little-endian; texts are
// NUL-terminated in fixed fields. The offsets are a file format, checked below.
#pragma once

#include <cstddef>
#include <cstdint>

struct JobBlock {
    char magic[4];              // "KVRN" (0x4E52564B read as a little-endian word)
    uint32_t version;           // always 1
    uint32_t blockSize;         // always 1320
    char sourcePath[261];       // full path of the PDF file to open
    char targetPath[261];       // full path under which it is saved
    char userPassword[256];     // empty for none
    char ownerPassword[256];    // empty for none
    char reserved[2];           // never written; zero in a fresh block
    uint32_t permissions;       // permission word of the Standard security handler
    uint32_t linearize;         // non-zero: linearized save
    uint32_t createThumbnails;  // non-zero: create page thumbnails (wins over delete)
    uint32_t deleteThumbnails;  // non-zero: delete page thumbnails
    char errorText[256];        // empty, or the host's text of the error that ended the job
};

const uint32_t kJobBlockMagic = 0x4E52564B;
const char kJobBlockMagicText[4] = {'K', 'V', 'R', 'N'};  // the same four bytes, as written
const uint32_t kJobBlockVersion = 1;
const uint32_t kJobBlockSize = 1320;

// The longest texts the fields hold, their NUL aside: a password (both fields
// are alike) and the host's error text.
const size_t kJobPasswordLength = sizeof(JobBlock::userPassword) - 1;
const size_t kJobErrorTextLength = sizeof(JobBlock::errorText) - 1;
static_assert(sizeof(JobBlock::ownerPassword) == sizeof(JobBlock::userPassword), "password fields");

// Every field sits where the format puts it. The natural alignment of the
// fields already gives these offsets, so the record needs no packing (and its
// words can be used through pointers without unaligned access).
static_assert(sizeof(JobBlock) == 1320, "job block size");
static_assert(offsetof(JobBlock, magic) == 0, "magic");
static_assert(offsetof(JobBlock, version) == 4, "version");
static_assert(offsetof(JobBlock, blockSize) == 8, "blockSize");
static_assert(offsetof(JobBlock, sourcePath) == 12, "sourcePath");
static_assert(offsetof(JobBlock, targetPath) == 273, "targetPath");
static_assert(offsetof(JobBlock, userPassword) == 534, "userPassword");
static_assert(offsetof(JobBlock, ownerPassword) == 790, "ownerPassword");
static_assert(offsetof(JobBlock, reserved) == 1046, "reserved");
static_assert(offsetof(JobBlock, permissions) == 1048, "permissions");
static_assert(offsetof(JobBlock, linearize) == 1052, "linearize");
static_assert(offsetof(JobBlock, createThumbnails) == 1056, "createThumbnails");
static_assert(offsetof(JobBlock, deleteThumbnails) == 1060, "deleteThumbnails");
static_assert(offsetof(JobBlock, errorText) == 1064, "errorText");

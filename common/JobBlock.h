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
    uint8_t request;            // driver: kJobRequestSecure (0) or kJobRequestCheck
    uint8_t outcome;            // plug-in: kJobOutcomeNone (0) or another kJobOutcome value
    uint32_t permissions;       // permission word of the Standard security handler
    uint32_t linearize;         // non-zero: linearized save
    uint32_t createThumbnails;  // non-zero: create page thumbnails (wins over delete)
    uint32_t deleteThumbnails;  // non-zero: delete page thumbnails
    char errorText[256];        // empty, or the host's text of the error that ended the job
};

const uint32_t kJobBlockMagic = 0x4E52564B;
const uint32_t kJobBlockVersion = 1;
const uint32_t kJobBlockSize = 1320;

// request and outcome are the two bytes that the format's first form left
// reserved, zero in a fresh block: a driver and a plug-in that know nothing of
// them still work together as before, since zero asks for, and reports,
// nothing new.
//
// What the driver asks for in request. A check job leaves targetPath empty,
// so that a plug-in that does not know checks saves nothing.
const uint8_t kJobRequestSecure = 0;  // open, secure, save: the job as it always was
const uint8_t kJobRequestCheck = 1;   // only say how the file is secured; change nothing

// What the plug-in reports in outcome, beside errorText. kJobOutcomeNone
// with an empty errorText is a secure job done, or a check job that got no
// verdict (a plug-in that does not know checks).
const uint8_t kJobOutcomeNone = 0;
const uint8_t kJobOutcomeAlreadySecured = 1;  // secure job: already secured as asked; left unchanged
const uint8_t kJobOutcomeNotSecured = 2;      // check job: the file has no security
const uint8_t kJobOutcomeAsAsked = 3;         // check job: secured exactly as asked
const uint8_t kJobOutcomeOtherwise = 4;       // check job: secured, but not as asked
const uint8_t kJobOutcomeCannotTell = 5;      // check job: no password given opens it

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
static_assert(offsetof(JobBlock, request) == 1046, "request");
static_assert(offsetof(JobBlock, outcome) == 1047, "outcome");
static_assert(offsetof(JobBlock, permissions) == 1048, "permissions");
static_assert(offsetof(JobBlock, linearize) == 1052, "linearize");
static_assert(offsetof(JobBlock, createThumbnails) == 1056, "createThumbnails");
static_assert(offsetof(JobBlock, deleteThumbnails) == 1060, "deleteThumbnails");
static_assert(offsetof(JobBlock, errorText) == 1064, "errorText");

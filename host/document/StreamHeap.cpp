#include "StreamHeap.h"

#include <malloc.h>

namespace host {

namespace {

// Blocks below this size come from the heap: the largest bound the C
// library would choose by itself after freeing a block that large.
constexpr int kMapThreshold = 32 << 20;

// Free memory at the heap's top up to this size stays for the next block.
constexpr int kTrimThreshold = 64 << 20;

}  // namespace

void KeepStreamBuffersInHeap() {
    ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace host

#include "WipeMemory.h"

void WipeMemory(void* data, size_t size) {
    // Stores through a volatile pointer are never removed as dead stores.
    volatile unsigned char* byte = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *byte++ = 0;
}

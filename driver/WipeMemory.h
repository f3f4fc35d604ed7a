// Overwrites memory that held a secret, in a way the compiler keeps even when
// the memory is freed or goes out of scope right after.
#pragma once

#include <cstddef>

void WipeMemory(void* data, size_t size);

// The DDE time-out of each job: the -to text, and the wait that the run gives each execute.
#pragma once

#include <cstdint>

// The text read as atoi reads it (leading blanks and a sign, digits up to the
// first other character, none gives 0), clamped to the 32-bit range.
int32_t ParseTimeOut(const char* text);

// The wait of one execute transaction, in milliseconds. A negative time-out,
// -1 among them (all bits set: DDEML's asynchronous marker), becomes the
// longest wait that a synchronous execute could be given.
uint32_t ExecuteWait(int32_t timeOut);

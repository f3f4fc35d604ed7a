// The DDE time-out of each job: the -to text, and the wait that is handed to DDEML.
#pragma once

#include <cstdint>

// The text read as atoi reads it (leading blanks and a sign, digits up to the
// first other character, none gives 0), clamped to the 32-bit range.
int32_t ParseTimeOut(const char* text);

// The wait of one execute transaction. A negative time-out, -1 among them
// (all bits set: DDEML's asynchronous marker), becomes the longest synchronous wait.
uint32_t ExecuteWait(int32_t timeOut);

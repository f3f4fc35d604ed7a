// The time of the start and finish lines, in ctime's form without its newline
// and with a two-digit day of the month ("Mon Jan 08 09:05:00 2001").
#pragma once

#include <ctime>

// Writes the text of when into stamp and returns it; "unknown time" when the
// time cannot be turned into text.
const char* TimeText(std::time_t when, char (&stamp)[64]);

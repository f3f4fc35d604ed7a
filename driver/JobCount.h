// The number of jobs a run may have in flight at once (-j).
#pragma once

// The most a run may ask for: more conversations than any pool of hosts
// serves would only wait.
const int kMostJobs = 64;

// A decimal number from 1 to kMostJobs, digits only. False, with *jobs left
// alone, for anything else (empty, a sign, other characters, 0, too many).
bool ParseJobCount(const char* text, int* jobs);

/*
 * Reads the number digit by digit and stops once it exceeds kMostJobs, so that value cannot
 * overflow.
 */
#include "JobCount.h"

bool ParseJobCount(const char* text, int* jobs) {
    if (!text || *text == '\0') return false;
    int value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > kMostJobs) return false;
    }
    if (value < 1) return false;
    *jobs = value;
    return true;
}

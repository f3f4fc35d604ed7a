/*
 * Turns the time-out option's text into a wait that is never asynchronous.
 */
#include "TimeOut.h"

namespace {

// One past INT32_MAX, so that both ends fit: 2147483648 digits negated give INT32_MIN, while
// without a sign they are cut to 2147483647.
const int64_t kLimit = static_cast<int64_t>(INT32_MAX) + 1;
const uint32_t kLongestSyncWait = 0xFFFFFFFEu;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t ParseTimeOut(const char* text) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kLimit) value = kLimit;  // stays clamped however many digits follow
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

uint32_t ExecuteWait(int32_t timeOut) {
    return timeOut < 0 ? kLongestSyncWait : static_cast<uint32_t>(timeOut);
}

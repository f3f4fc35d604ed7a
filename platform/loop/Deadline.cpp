/*
 * Reads the monotonic clock and turns a stored due time into a poll time-out.
 */
#include "Deadline.h"

#include <time.h>

#include <climits>

namespace platform {

int64_t MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int Deadline::LeftMs() const {
    if (IsNever()) return -1;
    int64_t left = at_ - MonotonicMs();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

Deadline Deadline::EarlierOf(const Deadline& other) const {
    // Never is stored as -1, which a plain comparison would take for the earliest.
    if (IsNever()) return other;
    if (other.IsNever()) return *this;
    return at_ <= other.at_ ? *this : other;
}

}  // namespace platform

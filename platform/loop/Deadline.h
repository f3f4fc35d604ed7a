// A point in time on the monotonic clock by which something must be done,
// and the one function that reads that clock.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds on the monotonic clock (CLOCK_MONOTONIC), from an arbitrary start.
int64_t MonotonicMs();

class Deadline {
public:
    // A deadline that never comes.
    static Deadline Never() { return Deadline(-1); }
    // The deadline ms milliseconds from now (now itself for a negative ms).
    static Deadline In(int64_t ms) { return Deadline(MonotonicMs() + (ms > 0 ? ms : 0)); }

    bool IsNever() const { return at_ < 0; }
    bool Passed() const { return !IsNever() && MonotonicMs() >= at_; }
    // What is left, as a poll time-out: -1 for never, else 0 up to INT_MAX.
    int LeftMs() const;
    // The earlier of the two.
    Deadline EarlierOf(const Deadline& other) const;

private:
    explicit Deadline(int64_t at) : at_(at) {}
    int64_t at_;
};

}  // namespace platform

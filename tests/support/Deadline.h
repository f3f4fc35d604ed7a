// Waiting for a state instead of sleeping: the test names the state (a file
// that appears, a log line, a process that ends) and the most it may take on
// a loaded machine; the wait ends as soon as the state holds. A limit is a
// bound against a hang, never a guess at how long the work takes, so make it
// generous: a test that passes only fast is broken.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// The limit for a wait that has no bound of its own to check.
constexpr std::chrono::seconds kGenerousWait{120};

class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : end_(std::chrono::steady_clock::now() + limit) {}
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }
    // What is left, never below zero.
    std::chrono::milliseconds Left() const;

private:
    std::chrono::steady_clock::time_point end_;
};

// Checks done() until it is true, or until the limit has passed; returns
// done()'s last answer. The checks come close together at first and further
// apart later (at most 20 ms), so that a state that comes quickly is seen
// quickly and a long wait costs little.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kGenerousWait);

// The same, given up early (false) once giveUp() is true, for example when the
// process that should bring the state about has ended without it.
bool WaitUntil(const std::function<bool()>& done, const std::function<bool()>& giveUp,
               std::chrono::milliseconds limit = kGenerousWait);

}  // namespace testsupport

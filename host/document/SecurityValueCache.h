#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Aes256Keys.h"

namespace host {

// Hashing the passwords at revision 6 costs several rounds of the AES-256
// password hash, most of the work on a small file, and a batch asks for the
// same passwords file after file. The cache keeps the hashes of the last pair
// of passwords (/U and /O with their salts, and the two keys that wrap a file
// key), in memory only, and wipes them (and the passwords) when another pair
// comes, after an idle time (a timer of the thread's event loop) and at
// quit. No file key is kept: every file gets its own (see StandardSecurity).
class SecurityValueCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kIdleTime = std::chrono::seconds(30);

    explicit SecurityValueCache(Clock::duration idleTime = kIdleTime);
    ~SecurityValueCache();
    SecurityValueCache(const SecurityValueCache&) = delete;
    SecurityValueCache& operator=(const SecurityValueCache&) = delete;

    // The host's one cache.
    static SecurityValueCache& Shared();

    // The kept hashes when the passwords are exactly the kept ones, else
    // derive's, which are then kept in place of the old. The reference holds
    // until the next call. owner must not be empty: an empty owner password
    // stands for a random one of each document's own, which is never shared.
    const PasswordHashes& Lookup(const std::string& user, const std::string& owner,
                                 const std::function<PasswordHashes()>& derive, Clock::time_point now = Clock::now());

    bool Holds() const { return holds_; }
    // When the kept hashes are due to be wiped; nothing when none are kept.
    std::optional<Clock::time_point> WipeDeadline() const;
    void WipeIfIdle(Clock::time_point now = Clock::now());
    void Wipe();

private:
    // Sets a timer on the thread's event loop for the wipe deadline, unless one is set.
    void ScheduleWipe();

    Clock::duration idleTime_;
    bool holds_ = false;
    std::string user_;
    std::string owner_;
    PasswordHashes hashes_;
    Clock::time_point lastUse_;
    // A pending timer finds the cache through this, and nothing once it is gone.
    std::shared_ptr<SecurityValueCache*> self_ = std::make_shared<SecurityValueCache*>(this);
    bool wipeScheduled_ = false;
};

}  // namespace host

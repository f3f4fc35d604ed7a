#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace host {

// What the Standard security handler derives from one request (user password,
// owner password, permission word): the file key and the O, U, OE, UE and
// Perms strings of the encryption dictionary.
struct SecurityValues {
    std::string key;
    std::string o;
    std::string u;
    std::string oe;
    std::string ue;
    std::string perms;
};

// Deriving the values costs several rounds of the AES-256 password hash, most
// of the work on a small file, and a batch asks for the same request file
// after file. The cache keeps the values of the last request, in memory only,
// and wipes them (and the request's passwords) when another request comes,
// after an idle time (a timer of the thread's event loop) and at quit. Files secured from one kept request share
// their key and salts: each opens with the same passwords anyway.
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

    // The kept values when the request is exactly the kept one, else derive's,
    // which are then kept in place of the old. The reference holds until the
    // next call. owner must not be empty: an empty owner password stands for a
    // random one of each document's own, which is never shared.
    const SecurityValues& Lookup(const std::string& user, const std::string& owner, uint32_t permissions,
                                 const std::function<SecurityValues()>& derive, Clock::time_point now = Clock::now());

    bool Holds() const { return holds_; }
    // When the kept values are due to be wiped; nothing when none are kept.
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
    uint32_t permissions_ = 0;
    SecurityValues values_;
    Clock::time_point lastUse_;
    // A pending timer finds the cache through this, and nothing once it is gone.
    std::shared_ptr<SecurityValueCache*> self_ = std::make_shared<SecurityValueCache*>(this);
    bool wipeScheduled_ = false;
};

}  // namespace host

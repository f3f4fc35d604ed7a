/*
 * Keeps one set of password hashes, valid only while holds_ is true, and drops it once it has gone
 * unused for the idle time. Each Lookup renews the last use and makes sure a timer is pending.
 * When the timer runs, it wipes the hashes or sets itself again for the time left.
 */
#include "SecurityValueCache.h"

#include <climits>
#include <stdexcept>

#include "loop/EventLoop.h"

namespace host {

SecurityValueCache::SecurityValueCache(Clock::duration idleTime) : idleTime_(idleTime) {}

SecurityValueCache::~SecurityValueCache() {
    Wipe();
}

SecurityValueCache& SecurityValueCache::Shared() {
    static SecurityValueCache cache;
    return cache;
}

const PasswordHashes& SecurityValueCache::Lookup(const std::string& user, const std::string& owner,
                                                 const std::function<PasswordHashes()>& derive,
                                                 Clock::time_point now) {
    if (owner.empty()) throw std::logic_error("a random owner password is not kept");
    WipeIfIdle(now);
    if (!holds_ || user != user_ || owner != owner_) {
        // Wiping before deriving means that a derive that throws leaves an empty cache, not old
        // hashes under new passwords.
        Wipe();
        hashes_ = derive();
        user_ = user;
        owner_ = owner;
        holds_ = true;
    }
    lastUse_ = now;
    ScheduleWipe();
    return hashes_;
}

void SecurityValueCache::ScheduleWipe() {
    if (wipeScheduled_) return;  // it looks at the last use when it runs
    const Clock::duration left = lastUse_ + idleTime_ - Clock::now();
    // The cast drops fractions, so one millisecond is added to keep the timer from running just
    // before the deadline.
    auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    if (leftMs < 1) leftMs = 1;
    if (leftMs > INT_MAX) leftMs = INT_MAX;
    wipeScheduled_ = true;
    std::weak_ptr<SecurityValueCache*> self = self_;
    platform::EventLoop::ForThisThread().AddTimer(static_cast<int>(leftMs), [self] {
        auto cache = self.lock();
        if (!cache) return;
        (*cache)->wipeScheduled_ = false;
        (*cache)->WipeIfIdle();
        // Used at 0 s and 20 s with 30 s of idle time, the timer runs at 30 s, finds 10 s idle and
        // is set for the remaining 20 s.
        if ((*cache)->holds_) (*cache)->ScheduleWipe();
    });
}

std::optional<SecurityValueCache::Clock::time_point> SecurityValueCache::WipeDeadline() const {
    if (!holds_) return std::nullopt;
    return lastUse_ + idleTime_;
}

void SecurityValueCache::WipeIfIdle(Clock::time_point now) {
    if (holds_ && now - lastUse_ >= idleTime_) Wipe();
}

void SecurityValueCache::Wipe() {
    for (std::string* text : {&user_, &owner_, &hashes_.u, &hashes_.o, &hashes_.userKey, &hashes_.ownerKey}) {
        // The wipe must come before the shrink, which may free the buffer and put the old bytes
        // out of reach.
        WipeText(*text);
        text->shrink_to_fit();
    }
    holds_ = false;
}

}  // namespace host

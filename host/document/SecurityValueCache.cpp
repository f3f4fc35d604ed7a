#include "SecurityValueCache.h"

#include <string.h>

#include <climits>
#include <stdexcept>

#include "loop/EventLoop.h"

namespace host {

namespace {

void WipeText(std::string& text) {
    if (!text.empty()) explicit_bzero(&text[0], text.size());
    text.clear();
    text.shrink_to_fit();
}

}  // namespace

SecurityValueCache::SecurityValueCache(Clock::duration idleTime) : idleTime_(idleTime) {}

SecurityValueCache::~SecurityValueCache() {
    Wipe();
}

SecurityValueCache& SecurityValueCache::Shared() {
    static SecurityValueCache cache;
    return cache;
}

const SecurityValues& SecurityValueCache::Lookup(const std::string& user, const std::string& owner,
                                                 uint32_t permissions, const std::function<SecurityValues()>& derive,
                                                 Clock::time_point now) {
    if (owner.empty()) throw std::logic_error("a random owner password is not kept");
    WipeIfIdle(now);
    if (!holds_ || permissions != permissions_ || user != user_ || owner != owner_) {
        Wipe();
        values_ = derive();
        user_ = user;
        owner_ = owner;
        permissions_ = permissions;
        holds_ = true;
    }
    lastUse_ = now;
    ScheduleWipe();
    return values_;
}

void SecurityValueCache::ScheduleWipe() {
    if (wipeScheduled_) return;  // it looks at the last use when it runs
    const Clock::duration left = lastUse_ + idleTime_ - Clock::now();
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
    for (std::string* text : {&user_, &owner_, &values_.key, &values_.o, &values_.u, &values_.oe, &values_.ue,
                              &values_.perms}) {
        WipeText(*text);
    }
    permissions_ = 0;
    holds_ = false;
}

}  // namespace host

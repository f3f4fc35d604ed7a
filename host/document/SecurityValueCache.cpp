#include "SecurityValueCache.h"

#include <string.h>

#include <stdexcept>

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
    return values_;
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

// The kept security values wipe themselves from the thread's event loop once
// idle, without the loop's owner asking, and a cache that is gone leaves a
// harmless timer behind.
#include <gtest/gtest.h>

#include "SecurityValueCache.h"
#include "loop/Deadline.h"
#include "loop/EventLoop.h"

namespace {

using host::SecurityValueCache;
using host::PasswordHashes;

PasswordHashes Derive() {
    PasswordHashes hashes;
    hashes.userKey = std::string(32, 'k');
    return hashes;
}

void TurnFor(
    int ms, const std::function<bool()>& done = [] { return false; }) {
    const platform::Deadline limit = platform::Deadline::In(ms);
    while (!done() && !limit.Passed())
        EXPECT_EQ(platform::EventLoop::ForThisThread().RunOnce(limit.LeftMs()), 0);
}

TEST(DocumentSecurityCacheWipeTimer, TheLoopWipesTheKeptValuesOnceIdleAsNoActivity) {
    SecurityValueCache cache(std::chrono::milliseconds(30));
    cache.Lookup("user", "owner", Derive);
    ASSERT_TRUE(cache.Holds());
    TurnFor(5000, [&] { return !cache.Holds(); });
    EXPECT_FALSE(cache.Holds());
}

TEST(DocumentSecurityCacheWipeTimer, AUseMeanwhilePutsTheWipeOff) {
    SecurityValueCache cache(std::chrono::milliseconds(1500));
    cache.Lookup("user", "owner", Derive);
    TurnFor(900);
    cache.Lookup("user", "owner", Derive);
    TurnFor(900);  // past the first deadline, not the second
    EXPECT_TRUE(cache.Holds());
    TurnFor(5000, [&] { return !cache.Holds(); });
    EXPECT_FALSE(cache.Holds());
}

TEST(DocumentSecurityCacheWipeTimer, ACacheThatIsGoneLeavesATimerThatDoesNothing) {
    {
        SecurityValueCache cache(std::chrono::milliseconds(10));
        cache.Lookup("user", "owner", Derive);
    }
    TurnFor(100);  // under the address checker, a use of the gone cache fails here
}

}  // namespace

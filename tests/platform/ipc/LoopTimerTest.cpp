/*
 * Runs timers on the calling thread's event loop and checks their order, that they wake a waiting
 * loop, and that RunOnce counts only served descriptors. The tests use that thread's loop, so
 * watches are removed again.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "loop/Deadline.h"
#include "loop/EventLoop.h"

namespace {

using platform::EventLoop;

TEST(LoopTimers, RunOnceFromTheLoopInOrderAndAreNotCountedAsHandlers) {
    EventLoop& loop = EventLoop::ForThisThread();
    std::vector<int> ran;
    // Added first but due 20 ms later, so the order of running shows due time and not order of
    // adding.
    loop.AddTimer(20, [&] { ran.push_back(2); });
    loop.AddTimer(0, [&] { ran.push_back(1); });
    EventLoop::TimerId cancelled = loop.AddTimer(0, [&] { ran.push_back(99); });
    loop.CancelTimer(cancelled);
    EXPECT_TRUE(ran.empty());  // nothing runs outside the loop

    const platform::Deadline limit = platform::Deadline::In(5000);
    while (ran.size() < 2 && !limit.Passed()) EXPECT_EQ(loop.RunOnce(5000), 0);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(loop.RunOnce(0), 0);
    EXPECT_EQ(ran.size(), 2u);  // once each
}

TEST(LoopTimers, ATimerWakesALoopThatWaitsWithoutLimit) {
    EventLoop& loop = EventLoop::ForThisThread();
    bool ran = false;
    loop.AddTimer(10, [&] { ran = true; });
    for (int turn = 0; turn < 3 && !ran; ++turn) loop.RunOnce(-1);
    EXPECT_TRUE(ran);
}

TEST(LoopTimers, ATimerMayWatchADescriptorThatTheSameTurnServes) {
    EventLoop& loop = EventLoop::ForThisThread();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    bool served = false;
    loop.AddTimer(0, [&] { loop.AddWatch(fds[0], POLLIN, [&](int, short) { served = true; }); });
    // The timer runs before the descriptors are polled; the 1 is the watch it added, not the
    // timer.
    EXPECT_EQ(loop.RunOnce(1000), 1);
    EXPECT_TRUE(served);
    loop.RemoveWatch(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace

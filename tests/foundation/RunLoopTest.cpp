/*
 * Tests ManualRunLoop: posted tasks wait until the loop is driven and then run in FIFO order, and
 * timers fire in due order at the virtual times set by advance. It also checks that cancelled
 * timers never fire, and that Timer objects repeat, stop on invalidate or destruction, and may be
 * invalidated from their own task.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "testing/foundation/ManualRunLoop.h"

namespace orbisend {
namespace {

TEST(ManualRunLoop, PostedTasksRunInOrderOnlyWhenDriven)
{
    ManualRunLoop loop;
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.post([&] {
        order.push_back(2);
        loop.post([&] { order.push_back(4); });
    });
    loop.post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    // The count of 4 includes the task posted while the loop was running, which runs after task 3
    // because it was queued later.
    EXPECT_EQ(loop.runUntilIdle(), 4u);
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3, 4}));
}

TEST(ManualRunLoop, TimersFireAtTheirVirtualTimeInDueOrder)
{
    ManualRunLoop loop;
    std::vector<std::pair<std::string, double>> fired;
    loop.postAfter(0.5, [&] { fired.emplace_back("b", loop.now()); });
    loop.postAfter(0.3, [&] {
        fired.emplace_back("a", loop.now());
        loop.postAfter(0.3, [&] { fired.emplace_back("c", loop.now()); });
    });
    loop.advance(0.29);
    EXPECT_TRUE(fired.empty());
    // Reaching 0.3 fires a, which schedules c for 0.3 + 0.3 = 0.6.
    loop.advance(0.01);
    ASSERT_EQ(fired.size(), 1u);
    // Reaching 1.3 fires b at 0.5 and then c at 0.6, and now() inside each task reports its due
    // time rather than 1.3.
    loop.advance(1.0);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].first, "a");
    EXPECT_DOUBLE_EQ(fired[0].second, 0.3);
    EXPECT_EQ(fired[1].first, "b");
    EXPECT_DOUBLE_EQ(fired[1].second, 0.5);
    EXPECT_EQ(fired[2].first, "c");
    EXPECT_DOUBLE_EQ(fired[2].second, 0.6);
    EXPECT_DOUBLE_EQ(loop.now(), 1.3);
}

TEST(ManualRunLoop, CancelledTimerNeverFires)
{
    ManualRunLoop loop;
    bool fired = false;
    const TimerId id = loop.postAfter(1.0, [&] { fired = true; });
    loop.cancelTimer(id);
    // A second cancel of the same id must leave the loop consistent.
    loop.cancelTimer(id);
    loop.advance(5.0);
    EXPECT_FALSE(fired);
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST(Timer, RepeatingTimerFiresEachIntervalUntilInvalidated)
{
    ManualRunLoop loop;
    int ticks = 0;
    Timer timer = Timer::repeating(loop, 1.0 / 30.0, [&] { ++ticks; });
    // The extra 1e-9 lets the thirtieth tick, due near 1.0 after rounding of 1/30, fall within the
    // advanced time.
    loop.advance(1.0 + 1e-9);
    EXPECT_EQ(ticks, 30);
    timer.invalidate();
    loop.advance(1.0);
    EXPECT_EQ(ticks, 30);
    EXPECT_FALSE(timer.isValid());
}

TEST(Timer, DestroyingTheOwnerStopsItsTimers)
{
    ManualRunLoop loop;
    int fired = 0;
    {
        Timer once = Timer::once(loop, 0.5, [&] { ++fired; });
        Timer repeating = Timer::repeating(loop, 0.1, [&] { ++fired; });
    }
    loop.advance(2.0);
    EXPECT_EQ(fired, 0);
}

TEST(Timer, TaskMayInvalidateItsOwnTimer)
{
    ManualRunLoop loop;
    int ticks = 0;
    // Default-constructed first, so the task below can capture the variable by reference before
    // the timer is assigned to it.
    Timer timer;
    timer = Timer::repeating(loop, 1.0, [&] {
        if (++ticks == 3)
            timer.invalidate();
    });
    loop.advance(10.0);
    EXPECT_EQ(ticks, 3);
}

} // namespace
} // namespace orbisend

/*
 * Tests NotificationCenter delivery: observers run in the order they were added and only for their
 * own name, a removal during a post takes effect before the removed observer's turn, an observer
 * added during a post waits for the next post, and ScopedObserver unregisters when destroyed.
 */
#include <gtest/gtest.h>
#include <vector>

#include "foundation/NotificationCenter.h"

namespace orbisend {
namespace {

TEST(NotificationCenter, DeliversByNameWithObjectInOrderOfObservers)
{
    NotificationCenter center;
    std::vector<std::string> seen;
    center.addObserver("StateNot", [&](const Notification& note) { seen.push_back("a" + note.object.toString()); });
    center.addObserver("Other", [&](const Notification&) { seen.push_back("other"); });
    center.addObserver("StateNot", [&](const Notification& note) { seen.push_back("b" + note.object.toString()); });
    center.post("StateNot", Value(2));
    EXPECT_EQ(seen, (std::vector<std::string> {"a2", "b2"}));
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalledAgain)
{
    NotificationCenter center;
    int first = 0;
    int second = 0;
    // Starts at 0 and is captured by reference, so the first observer reads the real id assigned
    // below when the post runs.
    ObserverId secondId = 0;
    const ObserverId firstId = center.addObserver("n", [&](const Notification&) {
        ++first;
        center.removeObserver(secondId);
    });
    secondId = center.addObserver("n", [&](const Notification&) { ++second; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(first, 2);
    // The first observer removes the second before the second's turn on the first post, so the
    // second never runs.
    EXPECT_EQ(second, 0);
    center.removeObserver(firstId);
    EXPECT_EQ(center.observerCount("n"), 0u);
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndAddOthersWhileDelivering)
{
    NotificationCenter center;
    int calls = 0;
    ObserverId self = 0;
    self = center.addObserver("n", [&](const Notification&) {
        ++calls;
        center.removeObserver(self);
        center.addObserver("n", [&](const Notification&) { calls += 10; });
    });
    center.post("n");
    EXPECT_EQ(calls, 1);
    center.post("n");
    // The second post runs only the observer added during the first one, giving 1 + 10 = 11.
    EXPECT_EQ(calls, 11);
}

TEST(ScopedObserver, StopsObservingWhenDestroyed)
{
    NotificationCenter center;
    int calls = 0;
    {
        ScopedObserver observer(center, "n", [&](const Notification&) { ++calls; });
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace orbisend

/*
 * Checks reachability at three levels: the mapping from flag bits to a NetworkStatus and its log
 * line, monitors driven by a FakeReachability and a ManualRunLoop, and one live probe under Qt's
 * event loop. The notification tests observe kNetworkReachabilityChangedNotification on the
 * default NotificationCenter and record each sender and the status integer it carries. A monitor
 * from reachabilityWithHostName reports nothing until startNotifier is called and the run loop
 * delivers its evaluation. stopNotifier or destroying the monitor ends the posts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/net/FakeReachability.h"

namespace orbisend {
namespace {

using namespace ReachabilityFlag;

TEST(NetworkStatusForFlags, FollowsTheFlagRulesAndLogsEachEvaluation)
{
    // One row per flag combination: the bits passed in, the status expected, and the letters the
    // log line must show, one position per flag with a dash where a flag is unset.
    struct Case {
        const char* name;
        std::uint32_t flags;
        NetworkStatus status;
        const char* letters;
    };
    // ConnectionRequired turns a reachable host into NotReachable unless ConnectionOnDemand or
    // ConnectionOnTraffic is added, and InterventionRequired undoes ConnectionOnDemand. IsWWAN
    // without Reachable stays NotReachable.
    const Case cases[] = {
        {"nothing set", 0, NotReachable, "-- -------"},
        {"reachable", Reachable, ReachableViaWiFi, "-R -------"},
        {"cellular", Reachable | IsWWAN, ReachableViaWWAN, "WR -------"},
        {"cellular but not reachable", IsWWAN, NotReachable, "W- -------"},
        {"connection required", Reachable | ConnectionRequired, NotReachable, "-R -c-----"},
        {"on demand", Reachable | ConnectionRequired | ConnectionOnDemand, ReachableViaWiFi, "-R -c--D--"},
        {"on traffic", Reachable | ConnectionRequired | ConnectionOnTraffic, ReachableViaWiFi, "-R -cC----"},
        {"on demand needing the user", Reachable | ConnectionRequired | ConnectionOnDemand | InterventionRequired,
            NotReachable, "-R -c-iD--"},
        {"every flag", 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x10000 | 0x20000 | 0x40000, ReachableViaWWAN,
            "WR tcCiDld"},
    };
    for (const Case& row : cases) {
        // Each row gets a fresh LogCapture, so the comparison sees only the one line this
        // evaluation logs, ending with the "test" label passed as the second argument.
        LogCapture log;
        EXPECT_EQ(networkStatusForFlags(row.flags, "test"), row.status) << row.name;
        EXPECT_EQ(log.text(), std::string("Reachability Flag Status: ") + row.letters + " test\n") << row.name;
    }
}

TEST(Reachability, MalformedHostNamesGiveNoMonitor)
{
    FakeReachability network;
    // Empty, spaced and slashed names give nullptr, while a dotted host name gets a monitor, all
    // with the fake in scope.
    EXPECT_EQ(Reachability::reachabilityWithHostName(""), nullptr);
    EXPECT_EQ(Reachability::reachabilityWithHostName("two words"), nullptr);
    EXPECT_EQ(Reachability::reachabilityWithHostName("host/path"), nullptr);
    EXPECT_NE(Reachability::reachabilityWithHostName("content.example.org"), nullptr);
}

class ReachabilityNotifications : public testing::Test {
protected:
    // The observer is built in the constructor because its lambda captures this. It appends in
    // delivery order, so tests can compare whole sequences.
    ReachabilityNotifications()
        : observer(NotificationCenter::defaultCenter(), std::string(kNetworkReachabilityChangedNotification),
            [this](const Notification& notification) {
                senders.push_back(notification.sender);
                statuses.push_back(notification.object.toInteger());
            })
    { }

    ManualRunLoop loop;
    ScopedMainRunLoop installed {loop};
    FakeReachability network;
    ScopedObserver observer;
    std::vector<const void*> senders;
    std::vector<std::int64_t> statuses;
};

TEST_F(ReachabilityNotifications, PostOnTheFirstEvaluationAndOnEveryChangeWithTheMonitor)
{
    network.setFlags("host.test", Reachable);
    auto monitor = Reachability::reachabilityWithHostName("host.test");
    ASSERT_TRUE(monitor);
    // No evaluation has run before startNotifier, so the status reads NotReachable even though the
    // fake already reports Reachable.
    EXPECT_EQ(monitor->currentReachabilityStatus(), NotReachable) << "nothing known yet";
    EXPECT_TRUE(monitor->startNotifier());
    EXPECT_TRUE(statuses.empty()) << "delivered by the run loop, not inside startNotifier";
    loop.runUntilIdle();
    // The first evaluation posts even without a change, with the monitor itself as sender. The
    // integer 1 accompanies ReachableViaWiFi here.
    EXPECT_EQ(statuses, (std::vector<std::int64_t> {1}));
    EXPECT_EQ(senders, (std::vector<const void*> {monitor.get()}));
    EXPECT_EQ(monitor->currentReachabilityStatus(), ReachableViaWiFi);

    // A periodic check without a change posts nothing; changes post again.
    network.reevaluate("host.test");
    loop.runUntilIdle();
    network.setFlags("host.test", Reachable | IsWWAN);
    loop.runUntilIdle();
    network.setFlags("host.test", 0);
    loop.runUntilIdle();
    // Reachable|IsWWAN and 0 map through the flag table to ReachableViaWWAN and NotReachable. The
    // unchanged reevaluate added no entry.
    EXPECT_EQ(statuses, (std::vector<std::int64_t> {1, 2, 0}));

    monitor->stopNotifier();
    network.setFlags("host.test", Reachable);
    loop.runUntilIdle();
    EXPECT_EQ(statuses.size(), 3u);
}

TEST_F(ReachabilityNotifications, AMonitorGoneBeforeItsEvaluationPostsNothing)
{
    network.setFlags("host.test", Reachable);
    auto monitor = Reachability::reachabilityWithHostName("host.test");
    monitor->startNotifier();
    // Destroying the monitor before the loop runs leaves its queued evaluation with nothing to
    // post, and no probe is ever started for the host.
    monitor.reset();
    loop.runUntilIdle();
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(network.startedProbeCount("host.test"), 0u);
}

// The Linux probe on the loopback address: it resolves without a name server and always routes.
TEST(SystemReachability, TheLoopbackHostIsReachableAndLocal)
{
    std::vector<std::int64_t> statuses;
    ScopedObserver observer(NotificationCenter::defaultCenter(), std::string(kNetworkReachabilityChangedNotification),
        [&](const Notification& notification) { statuses.push_back(notification.object.toInteger()); });
    LogCapture log;
    auto monitor = Reachability::reachabilityWithHostName("127.0.0.1");
    ASSERT_TRUE(monitor);
    monitor->startNotifier();
    QElapsedTimer clock;
    clock.start();
    // Waits at most 15 seconds for the first post from the real probe. Each processEvents call
    // blocks up to 50 ms for new events.
    while (statuses.empty() && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(statuses, (std::vector<std::int64_t> {1}));
    EXPECT_EQ(monitor->currentReachabilityStatus(), ReachableViaWiFi);
    // The line must show the letters for the flags the system reported and the reachabilityChanged
    // label. On failure the whole log is printed.
    EXPECT_TRUE(log.contains("Reachability Flag Status: -R -----ld reachabilityChanged")) << log.text();
}

} // namespace
} // namespace orbisend

/*
 * Checks TransferProgress the way a sender drives it: begin with a byte total, an item count and a
 * start time, then itemStarted, burstAcknowledged and itemAcknowledged calls with rising times,
 * reading fraction, speed and text after each step. When a total is known the fraction follows
 * acknowledged bytes, and when it is zero it follows whole items. Speed is measured over a sliding
 * window. formattedTimeLeft turns seconds into words.
 */
#include <gtest/gtest.h>

#include "transfer/TransferProgress.h"

namespace orbisend {
namespace {

TEST(TransferProgress, CountsBurstsAndItemsAsAcknowledgedWithoutGoingBack)
{
    TransferProgress progress;
    progress.begin(30'000'000, 2, 0.0);
    progress.itemStarted("big.mov", 25'000'000);
    // At one second, 10 MB of the 30 MB total is acknowledged, so the fraction is 10/30.
    progress.burstAcknowledged(10'000'000, 1.0);
    EXPECT_FLOAT_EQ(progress.fraction(), 1.0F / 3.0F);
    // The next item leaves before the first is acknowledged: its bursts count, and the first
    // keeps what was acknowledged of it until its "svd".
    progress.itemStarted("small.jpg", 5'000'000);
    EXPECT_FLOAT_EQ(progress.fraction(), 1.0F / 3.0F);
    // Acknowledging the first item counts all of its 25 MB, so the fraction moves from 10/30 to
    // 25/30 even though only 10 MB came as bursts.
    progress.itemAcknowledged(2.0);
    EXPECT_FLOAT_EQ(progress.fraction(), 25.0F / 30.0F);
    // A late or repeated acknowledgement never counts twice.
    progress.burstAcknowledged(1'000, 2.5);
    progress.itemAcknowledged(3.0);
    progress.itemAcknowledged(3.0);
    EXPECT_FLOAT_EQ(progress.fraction(), 1.0F);
    EXPECT_EQ(progress.acknowledgedBytes(), 30'000'000u);
}

TEST(TransferProgress, WithoutATotalItemsCountEqually)
{
    TransferProgress progress;
    progress.begin(0, 4, 0.0);
    progress.itemStarted("a", 100);
    progress.itemAcknowledged(0.1);
    progress.itemStarted("b", 1000);
    progress.burstAcknowledged(500, 0.2);
    // With a zero total each item weighs a quarter: one whole item plus 500 of the next item's
    // 1000 bytes gives 1.5 of 4.
    EXPECT_FLOAT_EQ(progress.fraction(), 1.5F / 4.0F);
    EXPECT_EQ(progress.text().substr(0, 12), "1 of 4 items");
}

TEST(TransferProgress, SpeedAndTimeLeftFollowTheLastSeconds)
{
    TransferProgress progress;
    progress.begin(100'000'000, 1, 0.0);
    progress.itemStarted("film.mov", 100'000'000);
    progress.burstAcknowledged(5'000'000, 0.5);
    EXPECT_EQ(progress.speed(), 0.0) << "half a second says nothing yet";
    EXPECT_EQ(progress.text(), "5.0 MB of 100.0 MB\nfilm.mov 0 %");
    for (int second = 1; second <= 20; ++second)
        progress.burstAcknowledged(5'000'000 + static_cast<std::uint64_t>(second) * 2'000'000, 0.5 + second);
    EXPECT_NEAR(progress.speed(), 2e6, 1.0);
    progress.itemMoved(46'000'000);
    // 45 MB of 100 MB is acknowledged at 2 MB/s, so the remaining 55 MB takes 27.5 s, shown as 30
    // s; the item's 46 % comes from itemMoved, not from acknowledgements.
    EXPECT_EQ(progress.text(), "45.0 MB of 100.0 MB\n2.0 MB/s, 30 s left\nfilm.mov 46 %");
    // A stall shows in the speed within the window, not after the whole transfer.
    progress.burstAcknowledged(45'000'000, 20.5 + TransferProgress::speedWindow);
    EXPECT_LT(progress.speed(), 1e6);
}

TEST(TransferProgress, TimeLeftIsRoundedAsAPersonSaysIt)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "1 s"}, {3, "5 s"}, {41, "45 s"}, {59.5, "1 min"}, {61, "2 min"}, {3599, "1 h"}, {3600, "1 h"},
        {7500, "2 h 5 min"}, {-1, "a long time"}, {1e9, "a long time"}};
    for (const auto& row : cases)
        EXPECT_EQ(formattedTimeLeft(row.seconds), row.text) << row.seconds;
}

} // namespace
} // namespace orbisend

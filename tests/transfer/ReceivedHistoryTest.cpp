/*
 * Checks that ReceivedHistory writes its entries to a file, so a new instance over the same path
 * reads them back. It caps both the number of entries and the items kept per entry. When the file
 * holds unreadable data, it starts empty and still accepts additions.
 */
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "tests/support/TemporaryFolder.h"
#include "transfer/ReceivedHistory.h"

namespace orbisend::testing {
namespace {

// Builds an entry at the given time with the given number of photo items, whose names and places
// differ only by index.
ReceivedHistory::Entry entryOf(double time, std::size_t items)
{
    ReceivedHistory::Entry entry;
    entry.time = time;
    entry.peer = "Alice";
    for (std::size_t index = 0; index < items; ++index)
        entry.items.push_back({"photo", "IMG_" + std::to_string(index) + ".jpg", "/p/IMG_" + std::to_string(index)});
    return entry;
}

// The list survives a restart, keeps the latest transfers and the first items of a huge one,
// and a damaged file costs the list, never the start.
TEST(ReceivedHistoryTest, KeepsTheLatestTransfersWithinItsCapsAcrossRestarts)
{
    TemporaryFolder folder;
    const auto file = folder.path() / ReceivedHistory::fileName;
    {
        ReceivedHistory history(file);
        EXPECT_TRUE(history.entries().empty());
        for (std::size_t index = 0; index < ReceivedHistory::mostEntries + 5; ++index)
            ASSERT_TRUE(history.add(entryOf(static_cast<double>(index), 1)).ok());
        ASSERT_TRUE(history.add(entryOf(1e9, ReceivedHistory::mostItems + 100)).ok());
    }
    const std::vector<ReceivedHistory::Entry> entries = ReceivedHistory(file).entries();
    // mostEntries + 6 entries were added in all, so the six oldest, times 0 to 5, are dropped and
    // the list opens at time 6.
    ASSERT_EQ(entries.size(), ReceivedHistory::mostEntries);
    EXPECT_EQ(entries.front().time, 6.0) << "the oldest go first";
    const ReceivedHistory::Entry& last = entries.back();
    EXPECT_EQ(last.time, 1e9);
    EXPECT_EQ(last.peer, "Alice");
    EXPECT_EQ(last.items.size(), ReceivedHistory::mostItems);
    // The oversized entry keeps its first mostItems items and records the 100 it dropped in
    // itemsLeftOut.
    EXPECT_EQ(last.itemsLeftOut, 100u);
    EXPECT_EQ(last.items[1].name, "IMG_1.jpg");
    EXPECT_EQ(last.items[1].place, "/p/IMG_1");

    ASSERT_TRUE(writeFileAtomically(file, Data {'<', 'x'}).ok());
    EXPECT_TRUE(ReceivedHistory(file).entries().empty());
    EXPECT_TRUE(ReceivedHistory(file).add(entryOf(1, 1)).ok());
    EXPECT_EQ(ReceivedHistory(file).entries().size(), 1u);
}

} // namespace
} // namespace orbisend::testing

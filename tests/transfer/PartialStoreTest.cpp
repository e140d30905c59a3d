#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "foundation/Files.h"
#include "tests/support/TemporaryFolder.h"
#include "transfer/ItemIdentity.h"
#include "transfer/PartialStore.h"

namespace orbisend::testing {
namespace {

std::string identityOf(char letter) { return std::string(64, letter); }

// The partial folder on a clock the test turns: bounds by size, age and count, and records that
// never claim more than the disk holds.
class PartialStoreTest : public ::testing::Test {
protected:
    PartialStore::Holding receive(const std::string& identity, std::uint64_t size, std::uint64_t bytes)
    {
        std::unique_ptr<OutputFile> file = store.open("peer", identity, size, 0);
        EXPECT_NE(file, nullptr);
        const Data data(bytes, 7);
        EXPECT_EQ(file->write(data), bytes);
        EXPECT_TRUE(store.checkpoint(*file, "peer", identity, size));
        now += 60;
        return {identity, size, bytes, false};
    }

    TemporaryFolder folder;
    double now = 1'800'000'000.0;
    PartialStore store {folder.path() / "Partial", FileSystem::posix(), [this] { return now; },
        PartialLimits {.totalBytes = 1000, .maximumAge = 3600, .mostRecords = 8}};
};

TEST_F(PartialStoreTest, LimitsTakeTheOldestFirstAndCutTheNewestToTheCap)
{
    receive(identityOf('a'), 2000, 400);
    receive(identityOf('b'), 2000, 400);
    receive(identityOf('c'), 2000, 400);
    store.prune();
    // Over the cap by 200: the oldest goes, whole.
    EXPECT_FALSE(store.holding("peer", identityOf('a'), 2000));
    EXPECT_EQ(store.holding("peer", identityOf('c'), 2000)->held, 400u);
    EXPECT_EQ(store.heldBytes(), 800u);

    // One prefix alone over the cap keeps its start, and its record says no more.
    receive(identityOf('d'), 5000, 3000);
    store.prune();
    EXPECT_EQ(store.holding("peer", identityOf('d'), 5000)->held, 1000u);
    EXPECT_EQ(store.heldBytes(), 1000u);

    // An hour later everything has expired.
    now += 3601;
    store.prune();
    EXPECT_TRUE(store.holdingsOf("peer").empty());
    EXPECT_EQ(store.heldBytes(), 0u);
}

TEST_F(PartialStoreTest, DoubtStartsFromZero)
{
    receive(identityOf('a'), 2000, 500);
    const struct {
        const char* name;
        std::string peer;
        std::uint64_t size;
        std::uint64_t offset;
    } refused[] = {
        {"another key", "other", 2000, 500},
        {"another size", "peer", 2001, 500},
        {"more than held", "peer", 2000, 501},
        {"past the end", "peer", 2000, 2001},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(store.open(row.peer, identityOf('a'), row.size, row.offset), nullptr);
    }
    // A record whose bytes are shorter than it says (a disk that lost its tail) is not used.
    std::filesystem::resize_file(store.partialFile("peer", identityOf('a')), 300);
    EXPECT_FALSE(store.holding("peer", identityOf('a'), 2000));
    EXPECT_TRUE(store.holdingsOf("peer").empty());
    // A record that does not read is dropped with its bytes.
    receive(identityOf('b'), 2000, 100);
    for (const auto& entry : std::filesystem::directory_iterator(store.folder())) {
        if (entry.path().extension() == ".rec") {
            ASSERT_TRUE(writeFileAtomically(entry.path(), std::string_view("orbisend partial 1\npeer peer\n")));
        }
    }
    store.prune();
    EXPECT_TRUE(std::filesystem::is_empty(store.folder()));
}

TEST_F(PartialStoreTest, ResumingCutsTheFileToTheRecordAndAppends)
{
    receive(identityOf('a'), 2000, 500);
    // Bytes written after the last checkpoint (a kill before the record) are not counted.
    {
        std::error_code error;
        std::unique_ptr<OutputFile> more
            = FileSystem::posix().createFile(store.partialFile("peer", identityOf('a')), CreateMode::Append, error);
        ASSERT_NE(more, nullptr);
        EXPECT_EQ(more->write(Data(50, 9)), 50u);
        EXPECT_TRUE(more->finish());
    }
    EXPECT_EQ(store.holding("peer", identityOf('a'), 2000)->held, 500u);
    std::unique_ptr<OutputFile> file = store.open("peer", identityOf('a'), 2000, 500);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 500u);
    EXPECT_EQ(file->write(Data(100, 8)), 100u);
    EXPECT_TRUE(file->finish());
    const Result<Data> bytes = readFile(store.partialFile("peer", identityOf('a')));
    ASSERT_TRUE(bytes);
    Data expected(500, 7);
    expected.insert(expected.end(), 100, 8);
    EXPECT_EQ(*bytes, expected);
}

// The digest saved with a record is one of bytes on the disk: never past what is held, also when
// the cap cuts the prefix, and one that does not read leaves the record without it.
TEST_F(PartialStoreTest, ASavedDigestNeverCoversMoreThanIsHeld)
{
    const auto stateAt = [](std::uint64_t length) {
        ItemDigest digest;
        digest.update(Data(length, 7));
        return *digest.checkpoint();
    };
    const std::string item = identityOf('a');
    std::unique_ptr<OutputFile> file = store.open("peer", item, 5000, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write(Data(900, 7)), 900u);
    const struct {
        const char* name;
        std::string digest;
        std::string kept;
    } cases[] = {
        {"within what is held", stateAt(640), stateAt(640)},
        {"past what is held", stateAt(960), ""},
        {"one that does not read", "640:xyz", ""},
        {"none", "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(store.checkpoint(*file, "peer", item, 5000, row.digest));
        EXPECT_EQ(store.holding("peer", item, 5000)->digest, row.kept);
    }
    // Resumed from less than the digest covers: the record keeps no digest past the kept prefix.
    EXPECT_TRUE(store.checkpoint(*file, "peer", item, 5000, stateAt(640)));
    file = store.open("peer", item, 5000, 600);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(store.holding("peer", item, 5000)->digest, "");
    EXPECT_EQ(file->write(Data(300, 7)), 300u);
    EXPECT_TRUE(store.checkpoint(*file, "peer", item, 5000, stateAt(768)));
    EXPECT_EQ(store.holding("peer", item, 5000)->digest, stateAt(768));
    // The cap (1000 bytes) cuts the newest prefix, and the digest past the cut goes with it.
    EXPECT_EQ(file->write(Data(300, 7)), 300u);
    EXPECT_TRUE(store.checkpoint(*file, "peer", item, 5000, stateAt(1152)));
    file.reset();
    store.prune();
    ASSERT_TRUE(store.holding("peer", item, 5000));
    EXPECT_EQ(store.holding("peer", item, 5000)->held, 1000u);
    EXPECT_EQ(store.holding("peer", item, 5000)->digest, "");
}

} // namespace
} // namespace orbisend::testing

namespace orbisend::testing {
namespace {

// Starting an item afresh drops what was held of it before any byte of the new one is written;
// bytes that never reached a checkpoint have no record and are pruned; a batch of stored items is
// recorded as stored, whatever was held of them.
TEST_F(PartialStoreTest, AFreshStartForgetsTheOldPrefixAndStoredBatchesAreRecorded)
{
    receive(identityOf('a'), 2000, 400);
    ASSERT_TRUE(store.holding("peer", identityOf('a'), 2000));
    {
        std::unique_ptr<OutputFile> fresh = store.open("peer", identityOf('a'), 2000, 0);
        ASSERT_NE(fresh, nullptr);
        EXPECT_FALSE(store.holding("peer", identityOf('a'), 2000)) << "the old record spoke for new bytes";
        EXPECT_EQ(fresh->write(Data(100, 1)), 100u);
    }
    // A crash here: bytes without a record are no prefix and are pruned.
    store.prune();
    EXPECT_TRUE(store.holdingsOf("peer").empty());
    EXPECT_EQ(store.heldBytes(), 0u);

    const PartialStore::StoredItem stored[] = {{identityOf('b'), 300}, {identityOf('c'), 500}};
    store.markStored("peer", stored);
    const std::vector<PartialStore::Holding> holdings = store.holdingsOf("peer");
    ASSERT_EQ(holdings.size(), 2u);
    for (const PartialStore::Holding& holding : holdings) {
        EXPECT_TRUE(holding.stored);
        EXPECT_EQ(holding.held, holding.size);
    }
    store.forgetStored("peer");
    EXPECT_TRUE(store.holdingsOf("peer").empty());
}

// A list's stored items are lines of one log per peer. Records an older version kept one file each
// still count; a line a crash or a full disk cut short counts for nothing, also once the next
// batch's lines follow it; the list's end forgets both kinds.
TEST_F(PartialStoreTest, StoredItemsOfAListAreReadFromTheLogAndOldRecords)
{
    const auto identities = [](const std::vector<PartialStore::Holding>& holdings) {
        std::set<std::string> found;
        for (const PartialStore::Holding& holding : holdings) {
            EXPECT_TRUE(holding.stored);
            EXPECT_EQ(holding.held, holding.size);
            found.insert(holding.identity);
        }
        return found;
    };
    std::filesystem::path old = store.partialFile("peer", identityOf('a'));
    old.replace_extension(".rec");
    std::filesystem::create_directories(store.folder());
    ASSERT_TRUE(writeFileAtomically(old,
        "orbisend partial 1\npeer peer\nitem " + identityOf('a') + "\nsize 300\nheld 300\ntime "
            + std::to_string(static_cast<long long>(now)) + "\nstate stored\n"));

    const PartialStore::StoredItem first[] = {{identityOf('b'), 300}, {identityOf('c'), 500}};
    store.markStored("peer", first);
    std::filesystem::path log;
    for (const auto& entry : std::filesystem::directory_iterator(store.folder())) {
        if (entry.path().extension() == ".stored")
            log = entry.path();
    }
    ASSERT_FALSE(log.empty());
    {
        // An append cut within its line by a crash.
        std::ofstream torn(log, std::ios::app | std::ios::binary);
        torn << identityOf('d') << " 12";
    }
    const PartialStore::StoredItem second[] = {{identityOf('e'), 700}};
    store.markStored("peer", second);
    store.markStored("other", second);
    EXPECT_EQ(identities(store.holdingsOf("peer")), (std::set {identityOf('a'), identityOf('b'), identityOf('c')}))
        << "the torn line and the one it ran into are no records";

    store.forgetStored("peer");
    EXPECT_TRUE(store.holdingsOf("peer").empty());
    EXPECT_EQ(identities(store.holdingsOf("other")), (std::set {identityOf('e')}));

    // A list longer than the records kept: its newest items count, the older come again.
    std::vector<PartialStore::StoredItem> many;
    std::set<std::string> newest;
    for (int index = 0; index < 30; ++index) {
        char number[3];
        std::snprintf(number, sizeof number, "%02x", index);
        many.push_back({std::string(62, 'f') + number, 1000});
        if (index >= 22)
            newest.insert(many.back().identity);
    }
    store.markStored("many", std::span(many).first(17));
    store.markStored("many", std::span(many).subspan(17));
    EXPECT_EQ(identities(store.holdingsOf("many")), newest);
    store.forgetStored("many");

    // A log that does not read, and one whose last line expired, are removed.
    ASSERT_TRUE(writeFileAtomically(log, std::string_view("orbisend stored 1\n")));
    now += 3601;
    store.prune();
    EXPECT_TRUE(std::filesystem::is_empty(store.folder()));
}

} // namespace
} // namespace orbisend::testing

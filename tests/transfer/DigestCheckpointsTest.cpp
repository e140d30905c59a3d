/*
 * Tests ItemDigest's resumable states and the DigestCheckpoints store that keeps them per peer and
 * item. An update given a step reports a saved state at every multiple of that step.
 * fromCheckpoint restores a state, and feeding it the rest of the bytes must give the one-pass
 * digest. The store tests add such states and ask nearest for the latest mark not past an offset.
 * They also check that torn or foreign lines on disk are refused, and that a clock the test
 * advances bounds the records in age as well as number.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Files.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/DigestCheckpoints.h"
#include "transfer/ItemIdentity.h"

namespace orbisend::testing {
namespace {

// The reference digest: all the bytes in one update.
std::string oneDigest(std::span<const std::uint8_t> bytes)
{
    ItemDigest digest;
    digest.update(bytes);
    return digest.finish();
}

// A digest saved at a mark and taken up again (as by another process) ends where one pass ends,
// wherever the item's reads fall around the marks.
TEST(ItemDigestTest, GoesOnFromASavedStateToTheOnePassDigest)
{
    const Data bytes = patternBytes(100'000, 5);
    const std::string whole = oneDigest(bytes);
    // Each case pairs a read size with a step; the marks expected are 100000 divided by the step,
    // so 24 for 4096, 5 for 19200 and 781 for 128.
    const struct {
        const char* name;
        std::size_t read;
        std::uint64_t step;
    } cases[] = {
        {"reads of one byte past each mark", 4097, 4096},
        {"reads that end on the marks", 8192, 4096},
        {"reads shorter than a step", 5000, 64 * 300},
        {"one read over many marks", 100'000, 128},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ItemDigest digest;
        std::vector<std::pair<std::uint64_t, std::string>> marks;
        // The last read is the remainder, e.g. 24 reads of 4097 cover 98328 bytes and leave 1672.
        for (std::size_t from = 0; from < bytes.size(); from += row.read) {
            const std::size_t length = std::min(row.read, bytes.size() - from);
            digest.update(std::span(bytes).subspan(from, length), row.step,
                [&](std::uint64_t at, const std::string& state) { marks.emplace_back(at, state); });
        }
        EXPECT_EQ(digest.finish(), whole);
        ASSERT_EQ(marks.size(), bytes.size() / row.step);
        for (const auto& [at, state] : marks) {
            SCOPED_TRACE(at);
            EXPECT_EQ(at % row.step, 0u);
            std::optional<ItemDigest> resumed = ItemDigest::fromCheckpoint(state);
            ASSERT_TRUE(resumed);
            EXPECT_EQ(resumed->length(), at);
            // Resuming from any mark and reading the rest must give the same digest as the single
            // pass.
            resumed->update(std::span(bytes).subspan(at));
            EXPECT_EQ(resumed->finish(), whole);
        }
    }
    // Only on a block boundary: a state halfway through a block would lose the bytes it holds.
    ItemDigest digest;
    // An empty digest has no state to save, and neither does one at 100 bytes; 128 bytes ends on a
    // block boundary.
    EXPECT_FALSE(digest.checkpoint());
    digest.update(std::span(bytes).first(100));
    EXPECT_FALSE(digest.checkpoint());
    digest.update(std::span(bytes).subspan(100, 28));
    EXPECT_TRUE(digest.checkpoint());
}

TEST(ItemDigestTest, RefusesSavedStatesThatDoNotRead)
{
    ItemDigest digest;
    const Data bytes = patternBytes(640, 2);
    digest.update(bytes);
    // A saved state reads "length:words", and the refused cases show the words as 64 lowercase hex
    // digits.
    const std::string good = *digest.checkpoint();
    ASSERT_TRUE(ItemDigest::fromCheckpoint(good));
    const std::string words = good.substr(good.find(':') + 1);
    // Each case spoils one part of the good state. The length must be plain decimal digits,
    // nonzero and on a block boundary. It must also fit the digest's bit count:
    // 2305843009213693952 is 2^61 bytes, which is 2^64 bits.
    const struct {
        const char* name;
        std::string state;
    } refused[] = {
        {"empty", ""},
        {"no length", ":" + words},
        {"no words", "640:"},
        {"no colon", "640" + words},
        {"a length off a block boundary", "641:" + words},
        {"a length of nothing", "0:" + words},
        {"a signed length", "+640:" + words},
        {"a negative length", "-640:" + words},
        {"a blank in the length", " 640:" + words},
        {"a length past the digest's count of bits", "2305843009213693952:" + words},
        {"a length past 64 bits", "99999999999999999999999:" + words},
        {"short words", "640:" + words.substr(1)},
        {"long words", "640:" + words + "0"},
        {"capital letters", "640:" + std::string(64, 'A')},
        {"not hex", "640:" + std::string(63, '0') + "g"},
        {"a line break", "640:" + words + "\n"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ItemDigest::fromCheckpoint(row.state));
    }
}

// The sender's saved marks, on a clock the test turns.
class DigestCheckpointsTest : public ::testing::Test {
protected:
    // The states at every mark of step through bytes.
    std::vector<std::string> marksOf(const Data& bytes, std::uint64_t step)
    {
        // Only the states are kept, in order; for 10240 bytes at step 1024 that is ten states, at
        // 1024 through 10240.
        std::vector<std::string> states;
        ItemDigest digest;
        digest.update(bytes, step, [&](std::uint64_t, const std::string& state) { states.push_back(state); });
        return states;
    }
    std::filesystem::path only() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "Digests"))
            files.push_back(entry.path());
        // The tests call this where the store's folder should hold a single file.
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::filesystem::path() : files.front();
    }

    TemporaryFolder folder;
    // The store reads its time from now, so a test ages records by moving it forward.
    double now = 1'800'000'000.0;
    DigestCheckpoints store {folder.path() / "Digests", [this] { return now; },
        DigestCheckpointLimits {.mostRecords = 3, .maximumAge = 3600}};
    const std::string item = std::string(64, 'a');
    const Data bytes = patternBytes(10 * 1024, 9);
};

TEST_F(DigestCheckpointsTest, TheNearestMarkBeforeTheOffsetGoesOnToTheWholeDigest)
{
    const std::vector<std::string> states = marksOf(bytes, 1024);
    for (const std::string& state : states)
        store.add("peer", item, bytes.size(), state);
    const std::string whole = oneDigest(bytes);
    const struct {
        std::uint64_t offset;
        std::optional<std::uint64_t> from;
    } cases[] = {{0, {}}, {1023, {}}, {1024, 1024}, {5000, 4096}, {10 * 1024, 10 * 1024}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.offset);
        std::optional<ItemDigest> nearest = store.nearest("peer", item, bytes.size(), row.offset);
        ASSERT_EQ(nearest.has_value(), row.from.has_value());
        if (!nearest)
            continue;
        EXPECT_EQ(nearest->length(), *row.from);
        nearest->update(std::span(bytes).subspan(*row.from));
        EXPECT_EQ(nearest->finish(), whole);
    }
    // Another peer, another size: nothing.
    EXPECT_FALSE(store.nearest("other", item, bytes.size(), 5000));
    EXPECT_FALSE(store.nearest("peer", item, bytes.size() + 1, 5000));
    // The same item sent again from its start by a later process writes no mark twice.
    DigestCheckpoints later {folder.path() / "Digests", [this] { return now; }};
    for (const std::string& state : states)
        later.add("peer", item, bytes.size(), state);
    const Result<Data> text = readFile(only());
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 5 + static_cast<long>(states.size()));
    // Stored by the peer: gone.
    store.remove("peer", item);
    EXPECT_FALSE(store.nearest("peer", item, bytes.size(), 5000));
}

TEST_F(DigestCheckpointsTest, ARecordFromTheDiskIsTakenOnlyAsFarAsItReads)
{
    const std::vector<std::string> states = marksOf(bytes, 1024);
    // Marks at 1024 through 4096 only.
    for (std::size_t index = 0; index < 4; ++index)
        store.add("peer", item, bytes.size(), states[index]);
    const std::filesystem::path file = only();
    {
        // A line cut by a kill while it was appended, then lines that do not read.
        std::ofstream out(file, std::ios::app);
        // The 8192 line's words are not hex, the next length is past the item's size, and the last
        // line lacks its newline. The words come from states[4], with its "5120:" prefix cut off.
        out << "mark 8192:" << std::string(64, 'z') << "\n"
            << "mark 99999999:" << std::string(64, '0') << "\n"
            << "mark 5120:" << states[4].substr(5);
    }
    // Only the good lines before the damage count, so the latest mark found is 4096.
    EXPECT_EQ(store.nearest("peer", item, bytes.size(), 10 * 1024)->length(), 4096u);

    // Another item's record put in this one's place is not taken for it.
    const std::string other = std::string(64, 'b');
    store.add("peer", other, bytes.size(), states[0]);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "Digests"))
        if (entry.path() != file)
            std::filesystem::rename(entry.path(), file);
    // The file now holds item b's record under item a's name; a is refused because the record
    // names b, and b's own file has been moved away.
    EXPECT_FALSE(store.nearest("peer", item, bytes.size(), 10 * 1024));
    EXPECT_FALSE(store.nearest("peer", other, bytes.size(), 10 * 1024));

    // A header that does not read: nothing, and the next prune takes it away.
    ASSERT_TRUE(writeFileAtomically(folder.path() / "Digests" / "bad.sums", "orbisend digests 2\npeer x\n"));
    store.prune();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Digests" / "bad.sums"));
}

TEST_F(DigestCheckpointsTest, BoundedInNumberAndAge)
{
    const std::vector<std::string> states = marksOf(bytes, 1024);
    // Four items one minute apart; with a limit of three, a, the oldest, is dropped.
    for (char letter : std::string("abcd")) {
        store.add("peer", std::string(64, letter), bytes.size(), states[0]);
        now += 60;
    }
    // Three at most: the oldest went.
    EXPECT_FALSE(store.nearest("peer", std::string(64, 'a'), bytes.size(), 1024));
    for (char letter : std::string("bcd"))
        EXPECT_TRUE(store.nearest("peer", std::string(64, letter), bytes.size(), 1024));
    store.removePeer("peer");
    EXPECT_FALSE(store.nearest("peer", std::string(64, 'd'), bytes.size(), 1024));

    store.add("peer", item, bytes.size(), states[0]);
    // 3601 seconds is past the hour's maximum age, so the prune drops the record.
    now += 3601;
    store.prune();
    EXPECT_FALSE(store.nearest("peer", item, bytes.size(), 1024));
}

} // namespace
} // namespace orbisend::testing

/*
 * Checks the two worker objects of an item from the outside. ItemWriter is fed pieces with write()
 * and finished with drain(); it writes to an OutputFile and passes the same bytes to a hash
 * callback. MemoryFile stands in for the file and refuses bytes past its room, which acts as a
 * full disk. ItemReader is built from a Plan, a scatter-read callback and a hash callback that
 * adds marks. The test pulls Blocks with next(), hands each buffer back with recycle(), and
 * compares the blocks with the cut that plannedBlocks works out from the same plan.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/transfer/TransferFixture.h"
#include "transfer/ItemReader.h"
#include "transfer/ItemWriter.h"

namespace orbisend::testing {
namespace {

// A file in memory that takes bytes until it is full.
class MemoryFile final : public OutputFile {
public:
    explicit MemoryFile(std::size_t room)
        : m_room(room)
    { }
    std::size_t write(std::span<const std::uint8_t> bytes) override
    {
        // Takes only the room still free, and the inner min keeps the subtraction from wrapping
        // once the file is full. With room 10 and 8 bytes held, a write of 5 takes 2 and returns
        // 2, which the writer sees as a refused write.
        const std::size_t taken = std::min(bytes.size(), m_room - std::min(m_room, held.size()));
        held.insert(held.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        return taken;
    }
    bool finish() override { return true; }
    std::uint64_t size() const override { return held.size(); }
    std::error_code sync() override { return {}; }
    std::error_code close() override { return {}; }
    std::error_code error() const override { return {}; }

    Data held;

private:
    std::size_t m_room;
};

// The writer puts every byte in the file and through the hash in order, over pieces of any
// size; a full disk shows as a refused write or drain, and nothing past it is hashed.
TEST(ItemWriterTest, WritesAndHashesInOrderAndTellsAFailedWrite)
{
    // Nine whole blocks plus 12345 bytes, so the last block is always partial.
    const Data bytes = patternBytes(9 * ItemWriter::blockSize + 12345, 4);
    const struct {
        const char* name;
        std::size_t room;
        std::size_t piece;
    } cases[] = {
        {"chunks of the link", bytes.size(), 5000},
        {"pieces larger than a block", bytes.size(), ItemWriter::blockSize + 7},
        {"a disk full in the fourth block", 3 * ItemWriter::blockSize + 100, 5000},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        MemoryFile file(row.room);
        Data hashed;
        bool accepted = true;
        {
            ItemWriter writer(file,
                [&](std::span<const std::uint8_t> piece) { hashed.insert(hashed.end(), piece.begin(), piece.end()); });
            // Stops feeding at the first refused write, as a caller would.
            for (std::size_t from = 0; from < bytes.size() && accepted; from += row.piece)
                accepted = writer.write(std::span(bytes).subspan(from, std::min(row.piece, bytes.size() - from)));
            // drain() comes first in the && so it runs even after a refused write, and the item
            // counts as accepted only if both succeeded.
            accepted = writer.drain() && accepted;
            // Drained: the file is the caller's now.
            EXPECT_EQ(file.held, hashed);
        }
        // In the full-disk case the file must hold exactly its room, three blocks and 100 bytes,
        // and that prefix must match the input.
        const bool fits = row.room >= bytes.size();
        EXPECT_EQ(accepted, fits);
        EXPECT_EQ(file.held.size(), std::min(row.room, bytes.size()));
        EXPECT_TRUE(std::equal(file.held.begin(), file.held.end(), bytes.begin()));
    }
}

// A writer dropped before its drain (the item is discarded) stops without waiting for the disk.
TEST(ItemWriterTest, StopsWhenDropped)
{
    // Room enough for every byte, so no refusal ends the writes early.
    MemoryFile file(1u << 30);
    {
        ItemWriter writer(file, [](std::span<const std::uint8_t>) {});
        const Data bytes = patternBytes(3 * ItemWriter::blockSize, 2);
        EXPECT_TRUE(writer.write(bytes));
    }
    // Only an upper bound, since how much reached the file before the dropped writer stopped is
    // not fixed.
    EXPECT_LE(file.held.size(), 3 * ItemWriter::blockSize);
}

// The blocks the sender would cut itself: so many chunks a block, bursts of so many chunks, the
// last chunk short or empty.
std::vector<std::pair<std::uint64_t, std::size_t>> plannedBlocks(const ItemReader::Plan& plan)
{
    std::vector<std::pair<std::uint64_t, std::size_t>> blocks;
    std::uint64_t offset = plan.offset;
    std::size_t burstLeft = plan.burstLeft;
    // Each block takes the fewest of: a block's worth of chunks, the chunks left in the burst, and
    // the chunks to the end. chunksToEnd counts one extra chunk that is short or empty. With
    // offset 0, size 10'000, 100-byte chunks, 3 chunks per block and bursts of 7, the blocks are
    // 300, 300 and 100 bytes, and then the burst starts again.
    for (;;) {
        const std::uint64_t left = plan.size - offset;
        const std::uint64_t chunksToEnd = left / plan.chunk + 1;
        const std::size_t count
            = static_cast<std::size_t>(std::min<std::uint64_t>({plan.chunksPerBlock, burstLeft, chunksToEnd}));
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(left, count * plan.chunk));
        blocks.emplace_back(offset, length);
        offset += length;
        burstLeft -= count;
        if (burstLeft == 0)
            burstLeft = plan.chunksPerBurst;
        // The block that reaches the last chunk ends the plan. With 9'900 left at 9'900, that
        // block has 0 bytes and holds only the empty chunk.
        if (count == chunksToEnd)
            return blocks;
    }
}

TEST(ItemReaderTest, ReadsTheSendersBlocksAheadInOrderAndNoFurther)
{
    const Data item = patternBytes(10'000, 6);
    const struct {
        const char* name;
        ItemReader::Plan plan;
    } cases[] = {
        {"from the start", {0, 10'000, 100, 3, 7, 7}},
        {"from a resumed offset", {4321, 10'000, 100, 3, 7, 7}},
        {"in the middle of a burst", {500, 10'000, 100, 3, 7, 2}},
        {"a size that ends on a chunk, with an empty last chunk", {0, 9'900, 100, 3, 7, 7}},
        {"nothing left but the empty chunk", {9'900, 9'900, 100, 3, 7, 7}},
        {"with room before each chunk", {0, 10'000, 100, 3, 7, 7, 5}},
        {"with room, resumed in the middle of a burst", {4321, 10'000, 100, 3, 7, 2, 5}},
        {"with room and an empty last chunk", {0, 9'900, 100, 3, 7, 7, 5}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::size_t blockBytes = row.plan.chunk * row.plan.chunksPerBlock;
        // Atomic so the read callback can compare against it while the test moves it forward.
        std::atomic<std::uint64_t> taken {row.plan.offset};
        std::atomic<bool> tooFarAhead {false};
        Data hashed;
        ItemReader reader(
            row.plan,
            [&](std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset) -> std::int64_t {
                // Never more than its blocks ahead of what was taken.
                if (offset > taken + (ItemReader::mostBlocks + 1) * blockBytes)
                    tooFarAhead = true;
                // Fills each piece in turn from the item, starting at offset, and reports the full
                // length as read.
                std::int64_t read = 0;
                for (const auto piece : pieces) {
                    std::copy_n(item.begin() + static_cast<std::ptrdiff_t>(offset) + read, piece.size(), piece.begin());
                    read += static_cast<std::int64_t>(piece.size());
                }
                return read;
            },
            [&](std::span<const std::uint8_t> bytes, std::vector<std::string>& marks) {
                // Pushes the running total as a mark, so the last mark of a block counts the bytes
                // hashed since plan.offset. For a resume at 4321, the first 300-byte block ends on
                // mark 300.
                hashed.insert(hashed.end(), bytes.begin(), bytes.end());
                marks.push_back(std::to_string(hashed.size()));
            });
        Data sent;
        for (const auto& [offset, length] : plannedBlocks(row.plan)) {
            std::optional<ItemReader::Block> block = reader.next();
            ASSERT_TRUE(block);
            EXPECT_FALSE(block->failed);
            EXPECT_EQ(block->offset, offset);
            ASSERT_EQ(block->length, length);
            ASSERT_FALSE(block->marks.empty());
            EXPECT_EQ(block->marks.back(), std::to_string(offset - row.plan.offset + length));
            // Each chunk lies behind its room.
            std::size_t at = 0;
            for (std::size_t index = 0; index < block->count; ++index) {
                // The last chunk of a block may be short or empty. From offset 4321 the final
                // chunk has 79 bytes, and an empty chunk gives 0, leaving only its room.
                const std::size_t size = std::min(row.plan.chunk, length - std::min(length, index * row.plan.chunk));
                ASSERT_LE(at + row.plan.room + size, block->bytes.size());
                const auto chunk = block->bytes.begin() + static_cast<std::ptrdiff_t>(at + row.plan.room);
                sent.insert(sent.end(), chunk, chunk + static_cast<std::ptrdiff_t>(size));
                at += row.plan.room + size;
            }
            // Nothing may follow the last chunk's room and data.
            EXPECT_EQ(at, block->bytes.size());
            // Moves the point that the far-ahead check measures from; recycle then hands the
            // buffer back for reuse.
            taken = offset + length;
            reader.recycle(std::move(block->bytes));
        }
        // Once the planned blocks are taken, the reader yields nothing more.
        EXPECT_FALSE(reader.next());
        EXPECT_FALSE(tooFarAhead);
        EXPECT_EQ(sent,
            Data(item.begin() + static_cast<std::ptrdiff_t>(row.plan.offset),
                item.begin() + static_cast<std::ptrdiff_t>(row.plan.size)));
        // The hash must see exactly the bytes delivered, in order.
        EXPECT_EQ(hashed, sent);
    }
}

TEST(ItemReaderTest, AFailedReadEndsTheItem)
{
    const ItemReader::Plan plan {0, 10'000, 100, 3, 7, 7};
    const struct {
        const char* name;
        std::int64_t result;
    } cases[] = {{"an error", -1}, {"a short read", 50}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ItemReader reader(plan,
            [&](std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset) -> std::int64_t {
                std::size_t size = 0;
                for (const auto piece : pieces)
                    size += piece.size();
                // Reads succeed below offset 1200 and return the row's result from there on, so an
                // error and a read 50 bytes short both count as failures.
                return offset >= 1200 ? row.result : static_cast<std::int64_t>(size);
            },
            {});
        std::vector<std::uint64_t> offsets;
        std::optional<ItemReader::Block> block;
        // Collects the offsets of good blocks up to the first failed one, recycling each buffer.
        while ((block = reader.next()) && !block->failed) {
            offsets.push_back(block->offset);
            reader.recycle(std::move(block->bytes));
        }
        ASSERT_TRUE(block);
        // Bursts of 7 chunks in blocks of 3: 3, 3, 1, 3, 3...
        EXPECT_EQ(block->offset, 1300u);
        // The block at 1000 starts below 1200 and succeeds, and the one at 1300 is the first to
        // fail.
        EXPECT_EQ(offsets, (std::vector<std::uint64_t> {0, 300, 600, 700, 1000}));
        // A failed block ends the item, so nothing follows it.
        EXPECT_FALSE(reader.next());
    }
}

} // namespace
} // namespace orbisend::testing

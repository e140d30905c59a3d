/*
 * Reads an item ahead on its own thread, in blocks of chunks that follow the plan's chunk size,
 * chunks per block and burst, and hands them to the consumer through m_ready. Buffers are created
 * up to mostBlocks, then only reused from m_spare, which the consumer fills through recycle, so
 * the number of blocks in flight is bounded. The destructor closes both queues so the thread wakes
 * from any wait and can be joined.
 */
#include "transfer/ItemReader.h"

#include <algorithm>

namespace orbisend {

ItemReader::ItemReader(Plan plan, Read read, Hash hash)
    : m_plan(plan)
    , m_read(std::move(read))
    , m_hash(std::move(hash))
    , m_thread([this] { run(); })
{ }

ItemReader::~ItemReader()
{
    m_stopping = true;
    m_ready.close();
    m_spare.close();
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<ItemReader::Block> ItemReader::next()
{
    std::optional<Block> block = m_ready.pop();
    if (block)
        m_ready.done();
    return block;
}

// A push refused after closing drops the buffer.
void ItemReader::recycle(Data bytes) { (void)m_spare.push(std::move(bytes)); }

void ItemReader::run()
{
    read();
    // Nothing follows: a wait for the next block ends with what is left.
    m_ready.close();
}

void ItemReader::read()
{
    const Plan plan = m_plan;
    if (plan.chunk == 0 || plan.chunksPerBlock == 0 || plan.chunksPerBurst == 0)
        return;
    std::uint64_t offset = plan.offset;
    std::size_t burstLeft = plan.burstLeft > 0 ? plan.burstLeft : plan.chunksPerBurst;
    while (!m_stopping) {
        const std::uint64_t left = plan.size - std::min(plan.size, offset);
        // The chunks still to send, the last one short or empty: as the sender counts them.
        const std::uint64_t chunksToEnd = left / plan.chunk + 1;
        const std::size_t count
            = static_cast<std::size_t>(std::min<std::uint64_t>({plan.chunksPerBlock, burstLeft, chunksToEnd}));
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(left, count * plan.chunk));
        Block block;
        block.offset = offset;
        if (m_made < mostBlocks) {
            ++m_made;
        } else if (std::optional<Data> spare = m_spare.pop()) {
            // Waits here while every block is read ahead and not yet sent.
            block.bytes = std::move(*spare);
        } else {
            return;
        }
        block.count = count;
        block.length = length;
        // Each chunk is preceded by plan.room free bytes. Example: with room 2, chunk 4 and length
        // 10, the block is 16 bytes, with chunks at 2, 8 and 14 of 4, 4 and 2 bytes.
        block.bytes.resize(count * plan.room + length);
        m_pieces.clear();
        for (std::size_t index = 0; index < count; ++index) {
            const std::size_t from = index * plan.chunk;
            const std::size_t size = std::min(plan.chunk, length - std::min(length, from));
            m_pieces.push_back(std::span(block.bytes).subspan(index * plan.room + from + plan.room, size));
        }
        const std::int64_t read = length == 0 ? 0 : m_read(m_pieces, offset);
        if (read != static_cast<std::int64_t>(length)) {
            // A short read is passed on as a failed block so the consumer sees it, and reading
            // stops.
            block.failed = true;
            (void)m_ready.push(std::move(block));
            return;
        }
        if (m_hash)
            for (const auto piece : m_pieces)
                m_hash(piece, block.marks);
        offset += length;
        burstLeft -= count;
        if (burstLeft == 0)
            burstLeft = plan.chunksPerBurst;
        // The block that reaches the item's end, counting an empty last chunk, is the last one
        // read.
        const bool last = count == chunksToEnd;
        if (!m_ready.push(std::move(block)) || last)
            return;
    }
}

} // namespace orbisend

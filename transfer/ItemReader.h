#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Value.h"
#include "transfer/BoundedQueue.h"

namespace orbisend {

// Reads a large item ahead of the link on a thread of its own, and hashes what it read there,
// while the link's thread encrypts and sends the blocks read before. The blocks follow the
// sender's plan (so many chunks a block, a burst of so many chunks, the last chunk short or
// empty), in order; a few at most are read ahead, and the reader waits for one to come back.
// Each chunk is read to its place behind the room the link frames it in, in one read a block.
class ItemReader {
public:
    // Fills the pieces in order from offset; fewer bytes or a negative count is a failure.
    using Read = std::function<std::int64_t(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset)>;
    // Hashes the bytes on the reader's thread, adding the saved states of marks passed.
    using Hash = std::function<void(std::span<const std::uint8_t> bytes, std::vector<std::string>& marks)>;

    struct Plan {
        std::uint64_t offset = 0; // where reading starts
        std::uint64_t size = 0; // the item's size
        std::size_t chunk = 0; // bytes a chunk
        std::size_t chunksPerBlock = 0;
        std::size_t chunksPerBurst = 0;
        std::size_t burstLeft = 0; // chunks left in the burst under way at offset
        std::size_t room = 0; // bytes left free before each chunk
    };
    // count chunks of length bytes in all, each after the plan's room.
    struct Block {
        std::uint64_t offset = 0;
        std::size_t count = 0;
        std::size_t length = 0;
        Data bytes;
        std::vector<std::string> marks;
        bool failed = false;
    };
    static constexpr std::size_t mostBlocks = 8;

    // hash may be empty: nothing is hashed.
    ItemReader(Plan plan, Read read, Hash hash);
    ~ItemReader();
    ItemReader(const ItemReader&) = delete;
    ItemReader& operator=(const ItemReader&) = delete;

    // The next block, waiting for it; a failed read comes as a block that says so, and nothing
    // follows it.
    std::optional<Block> next();
    // Gives a block's bytes back once they are sent.
    void recycle(Data bytes);

private:
    void run();
    void read();

    Plan m_plan;
    Read m_read;
    Hash m_hash;
    std::size_t m_made = 0;
    std::vector<std::span<std::uint8_t>> m_pieces;
    BoundedQueue<Block> m_ready {mostBlocks};
    BoundedQueue<Data> m_spare {mostBlocks};
    std::atomic<bool> m_stopping {false};
    std::jthread m_thread;
};

} // namespace orbisend

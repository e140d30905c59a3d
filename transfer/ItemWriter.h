#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/Packet.h"
#include "foundation/Value.h"
#include "transfer/BoundedQueue.h"

namespace orbisend {

// Writes a large item's bytes to its file, with the file's write-back hints, and hashes them, on
// a thread of its own while the link's thread decrypts what comes next. Received packets are
// handed over as they are (a share of the link's buffer, not a copy) and gathered in blocks; a
// few blocks at most are queued (the memory stays bounded), and a writer ahead of the disk waits
// for one to be written, which holds the link as a slow disk did before. The file and
// the hash are the thread's between a write and the next drain; after a drain, until the next
// write, the caller may use them again (sync the file, read the digest).
class ItemWriter {
public:
    using Hash = std::function<void(std::span<const std::uint8_t>)>;
    static constexpr std::size_t blockSize = 1u << 20;
    // With the block being filled and the one being written, under the 8 MiB of its buffers a link
    // lets packets hold before it copies them.
    static constexpr std::size_t mostBlocks = 4;

    ItemWriter(OutputFile& file, Hash hash);
    // Stops at once: blocks not yet written are dropped (the caller drains what it keeps).
    ~ItemWriter();
    ItemWriter(const ItemWriter&) = delete;
    ItemWriter& operator=(const ItemWriter&) = delete;

    // Holds the packet's bytes until they are written. False once a write has failed: the item
    // cannot be whole.
    bool writePacket(const Packet& packet);
    // Takes a copy of the bytes.
    bool write(std::span<const std::uint8_t> bytes) { return writePacket(Packet(Data(bytes.begin(), bytes.end()))); }
    // Waits until every byte given is written and hashed; false when a write failed.
    bool drain();

private:
    void run();
    void hand();

    OutputFile& m_file;
    Hash m_hash;
    struct Block {
        std::vector<Packet> packets;
        std::size_t bytes = 0;
    };

    Block m_filling;
    BoundedQueue<Block> m_full {mostBlocks};
    std::atomic<bool> m_failed {false};
    std::atomic<bool> m_stopping {false};
    std::jthread m_thread;
};

} // namespace orbisend

#include "transfer/ItemWriter.h"

#include <utility>

namespace orbisend {

ItemWriter::ItemWriter(OutputFile& file, Hash hash)
    : m_file(file)
    , m_hash(std::move(hash))
    , m_thread([this] { run(); })
{ }

ItemWriter::~ItemWriter()
{
    m_stopping = true;
    m_full.close();
    if (m_thread.joinable())
        m_thread.join();
}

bool ItemWriter::writePacket(const Packet& packet)
{
    if (m_failed)
        return false;
    m_filling.packets.push_back(packet);
    m_filling.bytes += packet.size();
    // Waits in hand() while every block is queued: the disk is behind.
    if (m_filling.bytes >= blockSize)
        hand();
    return !m_failed;
}

void ItemWriter::hand()
{
    if (m_filling.packets.empty())
        return;
    (void)m_full.push(std::exchange(m_filling, Block {}));
}

bool ItemWriter::drain()
{
    hand();
    m_full.waitUntilDone();
    return !m_failed;
}

void ItemWriter::run()
{
    while (std::optional<Block> block = m_full.pop()) {
        for (const Packet& packet : block->packets) {
            if (m_failed || m_stopping)
                break;
            const std::size_t written = m_file.writePacket(packet);
            // What reached the file is hashed, as the bytes' order on the disk.
            m_hash(packet.bytes().first(written));
            if (written != packet.size())
                m_failed = true;
        }
        // The link's buffers go back to it here.
        block->packets.clear();
        m_full.done();
    }
}

} // namespace orbisend

#include "transfer/ItemWriter.h"

#include <algorithm>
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
    m_spare.close();
    if (m_thread.joinable())
        m_thread.join();
}

bool ItemWriter::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        if (m_failed)
            return false;
        if (m_filling.capacity() == 0) {
            if (m_made < mostBlocks) {
                ++m_made;
            } else if (std::optional<Data> spare = m_spare.pop()) {
                // Waits here while every block is queued: the disk is behind.
                m_filling = std::move(*spare);
            } else {
                return false;
            }
            m_filling.reserve(blockSize);
        }
        const std::size_t length = std::min(bytes.size(), blockSize - m_filling.size());
        m_filling.insert(m_filling.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        bytes = bytes.subspan(length);
        if (m_filling.size() == blockSize)
            hand();
    }
    return !m_failed;
}

void ItemWriter::hand()
{
    if (m_filling.empty())
        return;
    (void)m_full.push(std::exchange(m_filling, Data {}));
}

bool ItemWriter::drain()
{
    hand();
    m_full.waitUntilDone();
    return !m_failed;
}

void ItemWriter::run()
{
    while (std::optional<Data> block = m_full.pop()) {
        if (!m_failed && !m_stopping) {
            const std::size_t written = m_file.write(*block);
            // What reached the file is hashed, as the bytes' order on the disk.
            m_hash(std::span<const std::uint8_t>(block->data(), written));
            if (written != block->size())
                m_failed = true;
        }
        block->clear();
        (void)m_spare.push(std::move(*block));
        m_full.done();
    }
}

} // namespace orbisend

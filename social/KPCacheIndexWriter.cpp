/*
 * Coalesces index writes. setNeedsWrite only remembers the index and arms a one-shot timer. When
 * the timer fires, or synchronize is called, write snapshots the index on the calling thread,
 * clears the pending pointer and hands serializing and the atomic file write to m_queue.
 */
#include "social/KPCacheIndexWriter.h"

#include "foundation/Log.h"
#include "social/CacheFileSystem.h"

namespace orbisend {

KPCacheIndexWriter::KPCacheIndexWriter(RunLoop& loop, CacheFileSystem& files, std::filesystem::path file, double delay)
    : m_loop(loop)
    , m_files(files)
    , m_file(std::move(file))
    , m_delay(delay)
{ }

KPCacheIndexWriter::~KPCacheIndexWriter() { synchronize(); }

void KPCacheIndexWriter::setNeedsWrite(const KPCacheIndex& index)
{
    m_index = &index;
    // Only the first change since the last write arms the timer; later changes just repoint
    // m_index. A burst of changes therefore costs one write, one delay after the first change.
    if (!m_timer.isValid())
        m_timer = Timer::once(m_loop, m_delay, [this] { write(); });
}

void KPCacheIndexWriter::synchronize()
{
    m_timer.invalidate();
    write();
    m_queue.waitUntilIdle();
}

void KPCacheIndexWriter::write()
{
    if (m_index == nullptr)
        return;
    // The queue task works only on this snapshot, which the closure shares, so changes made to the
    // index afterwards do not alter the bytes being written.
    auto snapshot = std::make_shared<KPCacheIndex::Snapshot>(m_index->snapshot());
    m_index = nullptr;
    m_timer.invalidate();
    m_queue.async([this, snapshot] {
        if (const Status written = m_files.writeFileAtomically(m_file, KPCacheIndex::serialize(*snapshot)); !written)
            Log::write("cannot write the download cache index: %s", written.error().c_str());
    });
}

} // namespace orbisend

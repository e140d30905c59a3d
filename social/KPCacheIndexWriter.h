#pragma once

#include <filesystem>
#include <memory>

#include "foundation/RunLoop.h"
#include "foundation/WorkQueue.h"
#include "social/KPCacheIndex.h"

namespace orbisend {

class CacheFileSystem;

// Writes the index file whole and atomically, coalescing the changes of a short interval into
// one write. At 10,000 entries a write takes milliseconds, while a finished download changes
// one entry; writing after every change would cost each download that much. The loop thread
// only takes a snapshot (pointer copies); the file is built and written on a queue of its own.
// synchronize() writes what is pending and waits, for quitting.
class KPCacheIndexWriter {
public:
    KPCacheIndexWriter(RunLoop& loop, CacheFileSystem& files, std::filesystem::path file, double delay);
    ~KPCacheIndexWriter();
    KPCacheIndexWriter(const KPCacheIndexWriter&) = delete;
    KPCacheIndexWriter& operator=(const KPCacheIndexWriter&) = delete;

    // The index changed: it is written within the delay, together with later changes.
    void setNeedsWrite(const KPCacheIndex& index);
    // Writes a pending change now and waits until every write has reached the disk.
    void synchronize();

private:
    void write();

    RunLoop& m_loop;
    CacheFileSystem& m_files;
    std::filesystem::path m_file;
    double m_delay;
    const KPCacheIndex* m_index = nullptr;
    Timer m_timer;
    WorkQueue m_queue {"download cache index"};
};

} // namespace orbisend

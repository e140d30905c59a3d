/*
 * Runs blocks one at a time on a jthread that waits on m_changed for m_blocks. m_busy marks a
 * block in progress, so waitUntilIdle waits for both an empty deque and a finished block.
 */
#include "foundation/WorkQueue.h"

#include <future>

namespace orbisend {

WorkQueue::WorkQueue(std::string name)
    : m_name(std::move(name))
    , m_thread([this](const std::stop_token& stop) { run(stop); })
{ }

WorkQueue::~WorkQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        // Pending blocks are dropped before the stop request, so the wait in run() sees stop with
        // an empty deque and returns; m_thread, declared last, is joined first in member
        // destruction.
        m_blocks.clear();
    }
    m_thread.request_stop();
    m_changed.notify_all();
}

void WorkQueue::async(Block block)
{
    {
        const std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
    }
    m_changed.notify_all();
}

void WorkQueue::sync(Block block)
{
    std::promise<void> done;
    // The block must not be called from a block on this same queue, since waiting would stop the
    // only thread that could run it.
    async([&] {
        block();
        done.set_value();
    });
    done.get_future().wait();
}

void WorkQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_blocks.empty() && !m_busy; });
}

void WorkQueue::run(const std::stop_token& stop)
{
    for (;;) {
        Block block;
        {
            std::unique_lock lock(m_mutex);
            // Returns false only when stop is requested while nothing is queued.
            if (!m_changed.wait(lock, stop, [this] { return !m_blocks.empty(); }))
                return;
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
            m_busy = true;
        }
        block();
        {
            const std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        // Wakes waitUntilIdle callers once m_busy is false again.
        m_changed.notify_all();
    }
}

} // namespace orbisend

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/RunLoop.h"

namespace orbisend {

// A serial queue on a background thread of its own. Blocks run in the order added; results go
// back to the main thread with RunLoop::post. Destruction finishes the running block, drops the
// rest and joins the thread.
class WorkQueue {
public:
    using Block = std::function<void()>;

    explicit WorkQueue(std::string name);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void async(Block block);
    // Runs block on the queue and waits for it; tests use it to reach a known point.
    void sync(Block block);
    // Waits until every block added so far has run.
    void waitUntilIdle();
    const std::string& name() const { return m_name; }

private:
    void run(const std::stop_token& stop);

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Block> m_blocks;
    bool m_busy = false;
    std::jthread m_thread;
};

} // namespace orbisend

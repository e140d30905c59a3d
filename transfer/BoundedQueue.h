#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace orbisend {

// A queue between two threads that holds at most a fixed number of items: a producer that runs
// ahead waits (without spinning) until the consumer has taken one. The consumer says when it is
// done with what it took, so the producer can wait for everything given to be handled. Closing
// wakes both sides: pushes are refused, pops take what is left and then nothing.
template <typename T> class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity)
        : m_capacity(capacity > 0 ? capacity : 1)
    { }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits while the queue is full; false once it is closed.
    bool push(T item)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_closed || m_items.size() < m_capacity; });
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        ++m_unfinished;
        m_changed.notify_all();
        return true;
    }

    // Waits for an item; nothing once the queue is closed and empty.
    std::optional<T> pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_closed || !m_items.empty(); });
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        m_changed.notify_all();
        return item;
    }

    // The consumer is done with an item it popped.
    void done()
    {
        const std::lock_guard lock(m_mutex);
        if (m_unfinished > 0)
            --m_unfinished;
        m_changed.notify_all();
    }

    // Waits until every item pushed was popped and done, or the queue is closed.
    void waitUntilDone()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_closed || m_unfinished == 0; });
    }

    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    std::size_t m_capacity;
    std::size_t m_unfinished = 0;
    bool m_closed = false;
};

} // namespace orbisend

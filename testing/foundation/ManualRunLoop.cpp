/*
 * Keeps three kinds of work: a mutex-guarded queue of posted tasks, timers ordered by virtual due
 * time, and descriptors polled without waiting. runUntilIdle takes one item at a time, trying
 * posted tasks first, then due timers, then readable sources, and stops only when a full pass
 * finds nothing. Work that a task posts therefore runs in the same call. Only the posted queue is
 * locked; timers and read sources are used without the lock.
 */
#include "testing/foundation/ManualRunLoop.h"

#include <algorithm>
#include <poll.h>

namespace orbisend {

void ManualRunLoop::post(Task task)
{
    const std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(task));
}

TimerId ManualRunLoop::postAfter(double seconds, Task task)
{
    const TimerId id = m_nextTimer++;
    // Negative delays count as zero: postAfter(-1) at time 5 is due at 5 and fires in the next
    // runUntilIdle.
    const double due = m_now + std::max(0.0, seconds);
    m_timers.emplace(std::make_pair(due, id), std::move(task));
    m_dueById.emplace(id, due);
    return id;
}

void ManualRunLoop::cancelTimer(TimerId id)
{
    // Cancelling an unknown or already fired id does nothing; the due time found here rebuilds the
    // timer's key.
    const auto found = m_dueById.find(id);
    if (found == m_dueById.end())
        return;
    m_timers.erase(std::make_pair(found->second, id));
    m_dueById.erase(found);
}

std::size_t ManualRunLoop::pendingTaskCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_posted.size();
}

bool ManualRunLoop::runOnePosted()
{
    Task task;
    {
        const std::lock_guard lock(m_mutex);
        if (m_posted.empty())
            return false;
        task = std::move(m_posted.front());
        m_posted.pop_front();
    }
    // The task runs outside the lock, so it can post more work without deadlocking.
    task();
    return true;
}

bool ManualRunLoop::fireOneDueTimer()
{
    if (m_timers.empty() || m_timers.begin()->first.first > m_now)
        return false;
    auto first = m_timers.begin();
    Task task = std::move(first->second);
    // Both entries go before the task runs, so a task that cancels its own id finds nothing to
    // cancel.
    m_dueById.erase(first->first.second);
    m_timers.erase(first);
    task();
    return true;
}

ReadSourceId ManualRunLoop::addReadSource(int descriptor, Task onReadable)
{
    const ReadSourceId id = m_nextReadSource++;
    m_readSources.emplace(id, ReadSource {descriptor, std::make_shared<Task>(std::move(onReadable))});
    return id;
}

void ManualRunLoop::removeReadSource(ReadSourceId id) { m_readSources.erase(id); }

bool ManualRunLoop::serveOneReadableSource()
{
    for (const auto& [id, source] : m_readSources) {
        pollfd entry {source.descriptor, POLLIN, 0};
        // Hang-up and error count as readable, so a closed descriptor still wakes its handler. It
        // returns right after one handler because that handler may have changed the sources being
        // iterated.
        if (::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // The handler may remove its own source; the shared copy keeps it alive meanwhile.
            const std::shared_ptr<Task> handler = source.onReadable;
            (*handler)();
            return true;
        }
    }
    return false;
}

std::size_t ManualRunLoop::runUntilIdle()
{
    std::size_t ran = 0;
    for (;;) {
        if (runOnePosted() || fireOneDueTimer() || serveOneReadableSource())
            ++ran;
        else
            return ran;
    }
}

void ManualRunLoop::advance(double seconds)
{
    // With timers at 1 and 3, advance(2) from 0 moves the clock to 1, fires the first timer and
    // anything it posts, then leaves the clock at 2 with the timer at 3 still pending. Timers that
    // fired tasks schedule within the target also fire, because each pass rereads the earliest
    // timer.
    const double target = m_now + std::max(0.0, seconds);
    runUntilIdle();
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        m_now = std::max(m_now, m_timers.begin()->first.first);
        runUntilIdle();
    }
    m_now = target;
    runUntilIdle();
}

} // namespace orbisend

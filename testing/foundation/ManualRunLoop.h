#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/RunLoop.h"

namespace orbisend {

// A run loop whose clock only moves when a test says so. Posted tasks run in runUntilIdle();
// timers fire in advance(), in due order, each at its own virtual time. No test sleeps.
class ManualRunLoop final : public RunLoop {
public:
    void post(Task task) override;
    TimerId postAfter(double seconds, Task task) override;
    void cancelTimer(TimerId id) override;
    double now() const override { return m_now; }
    // Sources are polled, without waiting, whenever the loop looks for work: a test that writes
    // to a watched descriptor sees its handler run in the next runUntilIdle().
    ReadSourceId addReadSource(int descriptor, Task onReadable) override;
    void removeReadSource(ReadSourceId id) override;

    // Runs posted tasks and due timers until none is left; returns how many ran.
    std::size_t runUntilIdle();
    // Moves the clock forward, firing every timer that falls due on the way.
    void advance(double seconds);
    std::size_t pendingTimerCount() const { return m_timers.size(); }
    std::size_t pendingTaskCount() const;

private:
    bool runOnePosted();
    bool fireOneDueTimer();
    bool serveOneReadableSource();

    mutable std::mutex m_mutex;
    std::deque<Task> m_posted;
    // Keyed by (due time, order of scheduling) so equal times fire first-in first-out.
    std::map<std::pair<double, TimerId>, Task> m_timers;
    std::map<TimerId, double> m_dueById;
    TimerId m_nextTimer = 1;
    struct ReadSource {
        int descriptor;
        std::shared_ptr<Task> onReadable;
    };
    std::map<ReadSourceId, ReadSource> m_readSources;
    ReadSourceId m_nextReadSource = 1;
    double m_now = 0.0;
};

} // namespace orbisend

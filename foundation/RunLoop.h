#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace orbisend {

using TimerId = std::uint64_t;
using ReadSourceId = std::uint64_t;

// The main thread's loop. Everything the product does runs in tasks of this loop; background
// work hands its results back with post(). Two implementations: the Qt-backed one the apps run
// and ManualRunLoop, whose virtual clock lets tests drive time without sleeping.
class RunLoop {
public:
    using Task = std::function<void()>;

    virtual ~RunLoop() = default;

    // Runs task on the loop's thread soon, after the tasks posted before it. Safe from any thread.
    virtual void post(Task task) = 0;
    // Runs task once after the delay on the loop's clock. Main thread only.
    virtual TimerId postAfter(double seconds, Task task) = 0;
    // Forgets a timer that has not fired yet; unknown or fired identifiers are ignored.
    virtual void cancelTimer(TimerId id) = 0;
    // Seconds on the loop's clock, from an arbitrary origin.
    virtual double now() const = 0;
    // Calls onReadable on the loop whenever descriptor has something to read, until the source
    // is removed; the handler must read what is there, or it is called again at once. The
    // descriptor stays the caller's. Main thread only.
    virtual ReadSourceId addReadSource(int descriptor, Task onReadable) = 0;
    // Forgets a source; unknown identifiers are ignored. Safe from inside its own handler.
    virtual void removeReadSource(ReadSourceId id) = 0;

    // The loop the product runs on. Set once by main() or by a test fixture.
    static RunLoop& main();
    static bool hasMain();
    // Installs loop as the main loop, run by the calling thread.
    static void setMain(RunLoop* loop);
    // Whether the caller is the thread that installed the main loop.
    static bool onMainThread();
};

// Makes loop the main loop for the scope's lifetime; the previous one comes back after.
class ScopedMainRunLoop {
public:
    explicit ScopedMainRunLoop(RunLoop& loop);
    ~ScopedMainRunLoop();
    ScopedMainRunLoop(const ScopedMainRunLoop&) = delete;
    ScopedMainRunLoop& operator=(const ScopedMainRunLoop&) = delete;

private:
    RunLoop* m_previous;
    std::thread::id m_previousThread;
};

// A one-shot or repeating timer that stops when it is invalidated or destroyed, so an object
// that owns its timers never gets called after it is gone.
class Timer {
public:
    Timer() = default;
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    static Timer once(RunLoop& loop, double seconds, RunLoop::Task task);
    static Timer repeating(RunLoop& loop, double interval, RunLoop::Task task);

    void invalidate();
    bool isValid() const;

    struct State; // shared with the scheduled task, which outlives a moved-from Timer

private:
    std::shared_ptr<State> m_state;
};

} // namespace orbisend

/*
 * Keeps the process-wide main loop and its thread in two atomics, and builds Timer on
 * RunLoop::postAfter. A Timer owns a shared State, while each scheduled task holds only a weak
 * pointer to it. Once the Timer is destroyed or invalidated, a task that still fires finds nothing
 * and returns. Repeating timers reschedule themselves from inside the firing task.
 */
#include "foundation/RunLoop.h"

#include <atomic>
#include <cstdlib>

#include "foundation/Log.h"

namespace orbisend {

namespace {
std::atomic<RunLoop*> mainLoop {nullptr};
std::atomic<std::thread::id> mainThread {};
} // namespace

RunLoop& RunLoop::main()
{
    RunLoop* loop = mainLoop.load();
    if (loop == nullptr) {
        // Calling main() before setMain or a ScopedMainRunLoop has installed a loop stops the
        // process, instead of returning a reference to nothing.
        Log::write("no main run loop installed");
        std::abort();
    }
    return *loop;
}

bool RunLoop::hasMain() { return mainLoop.load() != nullptr; }

void RunLoop::setMain(RunLoop* loop)
{
    mainLoop.store(loop);
    mainThread.store(std::this_thread::get_id());
}

bool RunLoop::onMainThread() { return std::this_thread::get_id() == mainThread.load(); }

// exchange saves the previous loop and thread as it installs the new ones, so nested scopes
// restore in reverse order.
ScopedMainRunLoop::ScopedMainRunLoop(RunLoop& loop)
    : m_previous(mainLoop.exchange(&loop))
    , m_previousThread(mainThread.exchange(std::this_thread::get_id()))
{ }

ScopedMainRunLoop::~ScopedMainRunLoop()
{
    mainLoop.store(m_previous);
    mainThread.store(m_previousThread);
}

// pending is the loop's identifier for the queued firing, 0 when none is queued. valid turns false
// on invalidate and after a one-shot fires.
struct Timer::State {
    RunLoop* loop = nullptr;
    TimerId pending = 0;
    double interval = 0.0;
    bool repeats = false;
    bool valid = true;
    RunLoop::Task task;
};

namespace {

void schedule(const std::shared_ptr<Timer::State>& state)
{
    std::weak_ptr<Timer::State> weak = state;
    state->pending = state->loop->postAfter(state->interval, [weak] {
        const std::shared_ptr<Timer::State> alive = weak.lock();
        if (!alive || !alive->valid)
            return;
        // Rescheduling happens before the task runs, so a repeating period counts from the firing
        // and not from when the task returns, and the task can still cancel the new firing by
        // invalidating.
        alive->pending = 0;
        if (alive->repeats)
            schedule(alive);
        else
            alive->valid = false;
        // The task may invalidate or even destroy the timer; keep the state alive through it.
        const RunLoop::Task task = alive->task;
        task();
    });
}

} // namespace

Timer& Timer::operator=(Timer&& other) noexcept
{
    if (this != &other) {
        // Cancels this timer's own pending firing before taking over the other's state. The
        // moved-from Timer is left with a null state, so its destructor does nothing.
        invalidate();
        m_state = std::move(other.m_state);
    }
    return *this;
}

Timer::~Timer() { invalidate(); }

Timer Timer::once(RunLoop& loop, double seconds, RunLoop::Task task)
{
    Timer timer;
    timer.m_state = std::make_shared<State>();
    timer.m_state->loop = &loop;
    timer.m_state->interval = seconds;
    timer.m_state->task = std::move(task);
    schedule(timer.m_state);
    return timer;
}

Timer Timer::repeating(RunLoop& loop, double interval, RunLoop::Task task)
{
    Timer timer;
    timer.m_state = std::make_shared<State>();
    timer.m_state->loop = &loop;
    timer.m_state->interval = interval;
    timer.m_state->repeats = true;
    timer.m_state->task = std::move(task);
    schedule(timer.m_state);
    return timer;
}

void Timer::invalidate()
{
    if (!m_state)
        return;
    // Clearing valid also stops a firing whose task is already queued. reset then drops this
    // Timer's reference, while a firing in progress keeps State alive through its own lock.
    m_state->valid = false;
    if (m_state->pending != 0)
        m_state->loop->cancelTimer(m_state->pending);
    m_state->pending = 0;
    m_state.reset();
}

bool Timer::isValid() const { return m_state && m_state->valid; }

} // namespace orbisend

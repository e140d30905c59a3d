#include "platform/qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace orbisend {

struct QtRunLoop::Private {
    QObject context;
    QElapsedTimer clock;
    std::unordered_map<TimerId, QPointer<QTimer>> timers;
    TimerId nextTimer = 1;
    std::unordered_map<ReadSourceId, std::unique_ptr<QSocketNotifier>> readSources;
    ReadSourceId nextReadSource = 1;
    // Posted tasks wait here; one Qt event drains them all, so a stream of small tasks (a packet
    // each) costs one event per batch instead of one per task.
    std::mutex mutex;
    std::deque<Task> tasks;

    void drain()
    {
        std::deque<Task> batch;
        {
            const std::lock_guard lock(mutex);
            batch.swap(tasks);
        }
        for (Task& task : batch)
            task();
    }
};

QtRunLoop::QtRunLoop()
    : m_private(std::make_unique<Private>())
{
    m_private->clock.start();
}

QtRunLoop::~QtRunLoop()
{
    for (auto& [id, timer] : m_private->timers)
        delete timer.data();
}

void QtRunLoop::post(Task task)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_private->mutex);
        wake = m_private->tasks.empty();
        m_private->tasks.push_back(std::move(task));
    }
    // Queued invocation on an object of the main thread is Qt's thread-safe way in. Tasks posted
    // while a batch runs find the queue empty and wake a batch of their own, after this one.
    if (wake)
        QMetaObject::invokeMethod(
            &m_private->context, [state = m_private.get()] { state->drain(); }, Qt::QueuedConnection);
}

TimerId QtRunLoop::postAfter(double seconds, Task task)
{
    const TimerId id = m_private->nextTimer++;
    auto* timer = new QTimer(&m_private->context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_private->context, [this, id, timer, task = std::move(task)] {
        m_private->timers.erase(id);
        timer->deleteLater();
        task();
    });
    m_private->timers.emplace(id, timer);
    timer->start(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
    return id;
}

void QtRunLoop::cancelTimer(TimerId id)
{
    const auto found = m_private->timers.find(id);
    if (found == m_private->timers.end())
        return;
    if (found->second)
        found->second->deleteLater(), found->second->stop();
    m_private->timers.erase(found);
}

ReadSourceId QtRunLoop::addReadSource(int descriptor, Task onReadable)
{
    const ReadSourceId id = m_private->nextReadSource++;
    auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &m_private->context,
        [task = std::make_shared<Task>(std::move(onReadable))] {
            // Held by a copy: the handler may remove its own source, and with it this connection.
            const std::shared_ptr<Task> running = task;
            (*running)();
        });
    m_private->readSources.emplace(id, std::move(notifier));
    return id;
}

void QtRunLoop::removeReadSource(ReadSourceId id)
{
    const auto found = m_private->readSources.find(id);
    if (found == m_private->readSources.end())
        return;
    found->second->setEnabled(false);
    // Not deleted here: removal may come from the notifier's own signal.
    found->second.release()->deleteLater();
    m_private->readSources.erase(found);
}

double QtRunLoop::now() const { return static_cast<double>(m_private->clock.nsecsElapsed()) / 1e9; }

int QtRunLoop::exec() { return QCoreApplication::exec(); }

void QtRunLoop::quit(int exitCode) { QCoreApplication::exit(exitCode); }

} // namespace orbisend

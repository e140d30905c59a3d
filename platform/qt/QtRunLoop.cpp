#include "platform/qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <unordered_map>

namespace orbisend {

struct QtRunLoop::Private {
    QObject context;
    QElapsedTimer clock;
    std::unordered_map<TimerId, QPointer<QTimer>> timers;
    TimerId nextTimer = 1;
};

QtRunLoop::QtRunLoop() : m_private(std::make_unique<Private>()) { m_private->clock.start(); }

QtRunLoop::~QtRunLoop()
{
    for (auto& [id, timer] : m_private->timers)
        delete timer.data();
}

void QtRunLoop::post(Task task)
{
    // Queued invocation on an object of the main thread is Qt's thread-safe way in.
    QMetaObject::invokeMethod(&m_private->context, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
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

double QtRunLoop::now() const { return static_cast<double>(m_private->clock.nsecsElapsed()) / 1e9; }

int QtRunLoop::exec() { return QCoreApplication::exec(); }

void QtRunLoop::quit(int exitCode) { QCoreApplication::exit(exitCode); }

} // namespace orbisend

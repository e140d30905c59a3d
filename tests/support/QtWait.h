#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

namespace orbisend {

// Runs Qt's loop until the condition holds; false after a generous deadline (a hang, not a
// measurement: nothing here depends on how fast the machine is).
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace orbisend

#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace orbisend {

// Receives the notification server's signals for DesktopNotifier: D-Bus hands signals to slots
// only, so this one small object has a meta-object of its own.
class DesktopNotificationSignals final : public QObject {
    Q_OBJECT
public:
    std::function<void(uint id, const QString& key)> actionInvoked;
    std::function<void(uint id)> closed;

public Q_SLOTS:
    void onActionInvoked(uint id, const QString& key)
    {
        if (actionInvoked)
            actionInvoked(id, key);
    }
    void onNotificationClosed(uint id, uint)
    {
        if (closed)
            closed(id);
    }
};

} // namespace orbisend

/*
 * Shows desktop notifications through the org.freedesktop.Notifications service on the session bus
 * and reports button clicks to a handler. SessionNotifier opens its own uniquely named connection
 * on first use and subscribes there to the server's ActionInvoked and NotificationClosed signals,
 * which reach it through m_signals. notify records the latest request in m_wanted; the first
 * request waits for an asynchronous GetCapabilities answer. send then issues Notify with the
 * current id, so the server replaces the previous notification. The id returned becomes m_id,
 * which routes clicks and closes; withdraw clears it and asks the server to close.
 */
#include "platform/device/DesktopNotifier.h"

#include <atomic>
#include <optional>
#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "foundation/Log.h"
#include "platform/qt/DesktopBus.h"
#include "platform/qt/DesktopNotificationSignals.h"

namespace orbisend {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// One notification at a time: a new one replaces the one before. The server's capabilities are
// asked once, before the first notification, so buttons go only to a server that shows them.
class SessionNotifier final : public DesktopNotifier {
public:
    explicit SessionNotifier(std::string applicationName)
        : m_applicationName(QString::fromStdString(applicationName))
    {
        static std::atomic<int> made {0};
        m_busName = QStringLiteral("orbisend-notifier-") + QString::number(++made);
        m_signals.actionInvoked = [this](uint id, const QString& key) {
            // A click can overtake the answer that names its notification; it waits for it.
            if (id != 0 && m_id == 0 && m_notifying) {
                m_earlyAction = {id, key.toStdString()};
                return;
            }
            // Only a click on the current id, with a handler set, reaches the handler; clicks on
            // replaced notifications are ignored.
            if (id == 0 || id != m_id || !m_handler)
                return;
            // Copied: the handler may notify again or withdraw, replacing itself.
            const ActionHandler handler = m_handler;
            handler(key.toStdString());
        };
        m_signals.closed = [this](uint id) {
            // A close of the current notification ends its handler, so a later click on that id
            // does nothing.
            if (id != 0 && id == m_id) {
                m_id = 0;
                m_handler = {};
            }
        };
    }

    ~SessionNotifier() override
    {
        // Closes any shown notification while the connection is still open.
        withdraw();
        m_context.reset();
        if (m_connected)
            QDBusConnection::disconnectFromBus(m_busName);
    }

    void notify(const std::string& summary, const std::string& body, std::vector<Action> actions,
        ActionHandler handler) override
    {
        // A newer request overwrites one still waiting for the capabilities, so only the latest is
        // sent.
        m_wanted = Wanted {QString::fromStdString(summary), QString::fromStdString(body), std::move(actions)};
        m_handler = std::move(handler);
        QDBusConnection connection = bus();
        if (!connection.isConnected()) {
            Log::write("notification not shown: no session bus");
            return;
        }
        if (!m_capabilities) {
            // Only one GetCapabilities is in flight; notifications made meanwhile just update
            // m_wanted and the handler.
            if (!m_askingCapabilities) {
                m_askingCapabilities = true;
                const QDBusMessage call
                    = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
                watch(connection.asyncCall(call), [this](QDBusPendingCallWatcher& watcher) {
                    m_askingCapabilities = false;
                    const QDBusPendingReply<QStringList> reply = watcher;
                    // An error counts as an empty list, so the question is not asked again and
                    // notifications go out without buttons.
                    m_capabilities = reply.isError() ? QStringList() : reply.value();
                    if (reply.isError())
                        Log::write("notification server: %s", reply.error().message().toUtf8().constData());
                    if (m_wanted)
                        send();
                });
            }
            return;
        }
        send();
    }

    void withdraw() override
    {
        m_wanted.reset();
        m_handler = {};
        // Cleared at once, so a late signal for this id no longer matches.
        const uint id = std::exchange(m_id, 0);
        // Never connected means nothing was shown. Otherwise CloseNotification goes out without
        // waiting for an answer.
        if (id == 0 || !m_connected)
            return;
        QDBusConnection connection(m_busName);
        if (connection.isConnected())
            connection.call(
                QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification")) << id,
                QDBus::NoBlock);
    }

private:
    struct Wanted {
        QString summary;
        QString body;
        std::vector<Action> actions;
    };

    QDBusConnection bus()
    {
        // Set before trying, so a missing bus is tried only once. Without a bus the returned
        // connection is not connected, and notify logs and returns.
        if (!m_connected) {
            m_connected = true;
            if (sessionBusIsAvailable()) {
                QDBusConnection connection = connectToSessionBus(m_busName);
                connection.connect(service, path, interface, QStringLiteral("ActionInvoked"), &m_signals,
                    SLOT(onActionInvoked(uint, QString)));
                connection.connect(service, path, interface, QStringLiteral("NotificationClosed"), &m_signals,
                    SLOT(onNotificationClosed(uint, uint)));
            }
        }
        return QDBusConnection(m_busName);
    }

    void send()
    {
        if (!m_wanted)
            return;
        // m_wanted is emptied, so each request is sent at most once.
        const Wanted wanted = std::move(*m_wanted);
        m_wanted.reset();
        QStringList actions;
        // Buttons go as key and label pairs, and only when the server lists "actions"; otherwise
        // the list is empty.
        if (m_capabilities && m_capabilities->contains(QStringLiteral("actions")))
            for (const Action& action : wanted.actions)
                actions << QString::fromStdString(action.key) << QString::fromStdString(action.label);
        QVariantMap hints;
        // Urgency 1 is normal in the desktop notification specification.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(1)));
        // Stays until answered where the server keeps notifications at all.
        hints.insert(QStringLiteral("resident"), true);
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        // Notify's arguments in order: application name, id to replace (0 for a new one), an empty
        // icon, summary, body, actions, hints, and an expire timeout of 0, which the specification
        // reads as never expiring.
        call << m_applicationName << m_id << QString() << wanted.summary << wanted.body << actions << hints
             << static_cast<int>(0);
        m_notifying = true;
        // A click stored during an earlier Notify is dropped.
        m_earlyAction.reset();
        watch(QDBusConnection(m_busName).asyncCall(call), [this](QDBusPendingCallWatcher& watcher) {
            m_notifying = false;
            const QDBusPendingReply<uint> reply = watcher;
            if (reply.isError()) {
                Log::write("notification not shown: %s", reply.error().message().toUtf8().constData());
                return;
            }
            if (!m_handler) {
                // Withdrawn while the server was still answering.
                QDBusConnection(m_busName).call(
                    QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"))
                        << reply.value(),
                    QDBus::NoBlock);
                return;
            }
            // From here, clicks and closes carrying this id reach the handler.
            m_id = reply.value();
            // A click that arrived before this reply is delivered only if it names the id just
            // returned.
            if (const auto early = std::exchange(m_earlyAction, std::nullopt); early && early->first == m_id) {
                // Copied for the same reason as in the click signal.
                const ActionHandler handler = m_handler;
                handler(early->second);
            }
        });
    }

    void watch(const QDBusPendingCall& call, std::function<void(QDBusPendingCallWatcher&)> answered)
    {
        if (!m_context)
            m_context = std::make_unique<QObject>();
        // Each watcher is parented to m_context and deleted after its callback runs. Callbacks
        // that capture this never outlive it, because m_context goes first.
        auto* watcher = new QDBusPendingCallWatcher(call, m_context.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
            [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                answered(*finished);
                finished->deleteLater();
            });
    }

    QString m_applicationName;
    QString m_busName;
    bool m_connected = false;
    // Empty until the server answers; an empty list after an error.
    std::optional<QStringList> m_capabilities;
    bool m_askingCapabilities = false;
    std::optional<Wanted> m_wanted;
    // Cleared by withdraw, or by a close of the current notification. When it is empty, the Notify
    // answer closes the notification it just showed.
    ActionHandler m_handler;
    // 0 while no notification is shown.
    uint m_id = 0;
    // A Notify is on its way; a click on a notification not yet named waits in m_earlyAction.
    bool m_notifying = false;
    std::optional<std::pair<uint, std::string>> m_earlyAction;
    DesktopNotificationSignals m_signals;
    // Owns the watchers of calls in flight; reset first so none answers into a dead object.
    std::unique_ptr<QObject> m_context;
};

} // namespace

std::unique_ptr<DesktopNotifier> DesktopNotifier::sessionNotifier(std::string applicationName)
{
    return std::make_unique<SessionNotifier>(std::move(applicationName));
}

} // namespace orbisend

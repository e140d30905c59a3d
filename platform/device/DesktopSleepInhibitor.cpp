/*
 * Holds the desktop session awake by asking one D-Bus inhibit interface at a time, asynchronously,
 * and falling back to the next in line when a call fails. inhibit() records that an inhibition is
 * wanted and starts the chain at the interface that last succeeded. answer() stores the handle the
 * desktop sends back, and giveBack() returns every handle held. The m_wanted flag is what links
 * these calls: it decides whether a failure moves on to the next interface and whether a late
 * reply is kept or returned. The private bus connections are opened lazily, the first time any
 * interface is used.
 */
#include "platform/device/SleepInhibitor.h"

#include <atomic>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QVariantMap>

#include "foundation/Log.h"
#include "platform/qt/DesktopBus.h"

namespace orbisend {

namespace {

// The portal's flags: 4 suspend, 8 idle (which is also what locks the screen).
constexpr uint portalSuspendAndIdle = 4 | 8;

// The order in which interfaces are tried is set by next(), not by the order of these values.
enum class Interface { Portal, ScreenSaver, Login1 };

// Used only for log lines; the empty string after the switch is reached only for a value outside
// the enum.
const char* nameOf(Interface interface)
{
    switch (interface) {
    case Interface::Portal:
        return "org.freedesktop.portal.Inhibit";
    case Interface::ScreenSaver:
        return "org.freedesktop.ScreenSaver";
    case Interface::Login1:
        return "org.freedesktop.login1.Manager";
    }
    return "";
}

// The fallback chain runs Portal, then ScreenSaver, then Login1, then nothing. Once this returns
// nullopt, failed() stops trying.
std::optional<Interface> next(Interface interface)
{
    switch (interface) {
    case Interface::Portal:
        return Interface::ScreenSaver;
    case Interface::ScreenSaver:
        return Interface::Login1;
    case Interface::Login1:
        return std::nullopt;
    }
    return std::nullopt;
}

// Asks each interface in turn until one answers, and remembers the one that did for the next
// transfer. What the desktop hands back (a request to close, a cookie, a descriptor) is the
// inhibition; giving it back ends it. A reply that comes after release() is given back at once.
class DesktopSleepInhibitor final : public SleepInhibitor {
public:
    explicit DesktopSleepInhibitor(std::string applicationName)
        : m_applicationName(QString::fromStdString(applicationName))
    {
        // The counter is shared by every instance, so each object gets its own connection names.
        // The second object made, for example, gets the "-session-2" and "-system-2" names, so
        // disconnecting one object's names never cuts another's connections.
        static std::atomic<int> made {0};
        const QString suffix = QString::number(++made);
        m_sessionName = QStringLiteral("orbisend-inhibit-session-") + suffix;
        m_systemName = QStringLiteral("orbisend-inhibit-system-") + suffix;
    }

    // giveBack() runs while the buses are still connected, so its close and uninhibit messages can
    // still be sent. Resetting the context deletes every watcher, so no reply lambda that captured
    // this can run after destruction.
    ~DesktopSleepInhibitor() override
    {
        m_wanted = false;
        giveBack();
        // Pending replies go with their watchers, which the context owns.
        m_context.reset();
        if (m_connected) {
            QDBusConnection::disconnectFromBus(m_sessionName);
            QDBusConnection::disconnectFromBus(m_systemName);
        }
    }

    // While a call is in flight or a handle is held, only m_wanted and m_reason change. An answer
    // that arrives later is then kept because m_wanted is true.
    void inhibit(const std::string& reason) override
    {
        m_wanted = true;
        m_reason = QString::fromStdString(reason);
        if (m_pending || holding())
            return;
        ask(m_firstToAsk);
    }

    // Clearing m_wanted first makes answer() return a reply that is still in flight, and stops
    // failed() from moving on to the next interface.
    void release() override
    {
        m_wanted = false;
        giveBack();
    }

private:
    // Any one of the three handles means the session is being held awake.
    bool holding() const { return m_portalRequest || m_cookie || m_descriptor.isValid(); }

    // Both connections are attempted on the first use of any interface; the session bus is skipped
    // when it is not available. The connection returned may not be connected, and ask() checks for
    // that.
    QDBusConnection bus(Interface interface)
    {
        if (!m_connected) {
            m_connected = true;
            if (sessionBusIsAvailable())
                connectToSessionBus(m_sessionName);
            connectToSystemBus(m_systemName);
        }
        // login1 lives on the system bus; the portal and the screen saver live on the session bus.
        return QDBusConnection(interface == Interface::Login1 ? m_systemName : m_sessionName);
    }

    void ask(Interface interface)
    {
        QDBusConnection connection = bus(interface);
        if (!connection.isConnected()) {
            failed(interface, QStringLiteral("no bus"));
            return;
        }
        QDBusMessage call;
        switch (interface) {
        case Interface::Portal:
            call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Inhibit"),
                QStringLiteral("Inhibit"));
            // The portal's Inhibit takes a parent window identifier (left empty here), the flags
            // and an options map that carries the reason.
            call << QString() << portalSuspendAndIdle << QVariantMap {{QStringLiteral("reason"), m_reason}};
            break;
        case Interface::ScreenSaver:
            call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                QStringLiteral("Inhibit"));
            call << m_applicationName << m_reason;
            break;
        case Interface::Login1:
            call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                QStringLiteral("Inhibit"));
            // The arguments are what to inhibit, who is asking, why, and the mode. In "block" mode
            // login1 keeps the inhibition until the returned descriptor is closed.
            call << QStringLiteral("sleep:idle") << m_applicationName << m_reason << QStringLiteral("block");
            break;
        }
        // Set before the call goes out, so that an inhibit() arriving meanwhile does not start a
        // second chain.
        m_pending = true;
        // The watcher's parent is m_context, so resetting the context deletes both the watcher and
        // its connection.
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), m_context.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
            [this, interface](QDBusPendingCallWatcher* answered) {
                // deleteLater() is used because the watcher is still inside its finished signal at
                // this point.
                answered->deleteLater();
                // Cleared before answer() runs; a fallback ask() sets it again, and once the chain
                // ends a later inhibit() can start a new one.
                m_pending = false;
                answer(interface, *answered);
            });
    }

    void answer(Interface interface, const QDBusPendingCall& call)
    {
        const QDBusMessage reply = call.reply();
        // An error reply, or a reply with no arguments, counts as a failure of this interface.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            failed(interface, call.error().message());
            return;
        }
        const QVariant first = reply.arguments().constFirst();
        switch (interface) {
        case Interface::Portal:
            m_portalRequest = qvariant_cast<QDBusObjectPath>(first).path();
            break;
        case Interface::ScreenSaver:
            m_cookie = first.toUInt();
            break;
        case Interface::Login1:
            m_descriptor = qvariant_cast<QDBusUnixFileDescriptor>(first);
            break;
        }
        // The portal and screen saver cases always set their optional, so this check only fails
        // when login1 hands back an invalid descriptor.
        if (!holding()) {
            failed(interface, QStringLiteral("an empty answer"));
            return;
        }
        // Remembered so that the next transfer starts with the interface that worked.
        m_firstToAsk = interface;
        Log::write("inhibit: the session stays awake (%s)", nameOf(interface));
        // release() was called while this reply was in flight, so the new handle is returned at
        // once.
        if (!m_wanted)
            giveBack();
    }

    void failed(Interface interface, const QString& why)
    {
        // Moves on only while the inhibition is still wanted.
        if (const std::optional<Interface> then = next(interface); then && m_wanted) {
            ask(*then);
            return;
        }
        // Resetting to Portal makes the next inhibit() try the whole chain again. For example, if
        // the screen saver answered last time but fails now, and login1 fails too, the next try
        // starts at the portal.
        m_firstToAsk = Interface::Portal;
        if (m_wanted && !m_failureLogged) {
            // Once per run: every transfer would say the same.
            m_failureLogged = true;
            Log::write("inhibit: nothing keeps the session awake during transfers (%s: %s)", nameOf(interface),
                why.toUtf8().constData());
        }
    }

    // Messages are sent without waiting for replies. Each handle is cleared, so holding() is false
    // afterwards.
    void giveBack()
    {
        if (m_portalRequest) {
            bus(Interface::Portal)
                .send(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), *m_portalRequest,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
            m_portalRequest.reset();
        }
        if (m_cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                QStringLiteral("UnInhibit"));
            call << *m_cookie;
            bus(Interface::ScreenSaver).send(call);
            m_cookie.reset();
        }
        // login1 ends the inhibition when its descriptor is closed.
        m_descriptor = QDBusUnixFileDescriptor();
    }

    QString m_applicationName;
    QString m_sessionName;
    QString m_systemName;
    QString m_reason;
    bool m_connected = false;
    bool m_wanted = false;
    bool m_pending = false;
    bool m_failureLogged = false;
    Interface m_firstToAsk = Interface::Portal;
    std::optional<QString> m_portalRequest;
    std::optional<uint> m_cookie;
    QDBusUnixFileDescriptor m_descriptor;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

} // namespace

// The application name goes into the screen saver and login1 calls as the one asking.
std::unique_ptr<SleepInhibitor> SleepInhibitor::desktopInhibitor(std::string applicationName)
{
    return std::make_unique<DesktopSleepInhibitor>(std::move(applicationName));
}

} // namespace orbisend

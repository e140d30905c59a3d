// The desktop's inhibit portal for window tests, on the session bus the environment names: it
// hands out a request for each Inhibit and prints one line per call, "inhibit SENDER PATH" and
// "close SENDER PATH", so a test sees who held the session awake and when it was let go. It is
// the notification server too, one that shows buttons: it prints "notify BODY" (line breaks as
// "|") for each notification and clicks the first button at once, as a user would. Prints
// "ready" once it owns both names; runs until killed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QStringList>
#include <cstdio>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

class FakePortal final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.portal.Inhibit")
            && message.member() == QLatin1String("Inhibit")) {
            const QString request = portalPath + QStringLiteral("/request/") + QString::number(++m_requests);
            say("inhibit", message.service(), request);
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.portal.Request")
            && message.member() == QLatin1String("Close")) {
            say("close", message.service(), message.path());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    static void say(const char* what, const QString& sender, const QString& path)
    {
        std::printf("%s %s %s\n", what, sender.toUtf8().constData(), path.toUtf8().constData());
        std::fflush(stdout);
    }

    int m_requests = 0;
};

const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

class FakeNotifications final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(
                QVariant::fromValue(QStringList {QStringLiteral("body"), QStringLiteral("actions")})));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            const uint id = ++m_notifications;
            const QList<QVariant> arguments = message.arguments();
            std::printf("notify %s\n",
                arguments.value(4).toString().replace(QLatin1Char('\n'), QLatin1Char('|')).toUtf8().constData());
            std::fflush(stdout);
            connection.send(message.createReply(QVariant::fromValue(id)));
            const QStringList actions = arguments.value(5).toStringList();
            if (!actions.isEmpty()) {
                QDBusMessage click = QDBusMessage::createSignal(
                    notificationsPath, notificationsInterface, QStringLiteral("ActionInvoked"));
                click << id << actions.first();
                connection.send(click);
            }
            return true;
        }
        connection.send(message.createReply());
        return true;
    }

private:
    uint m_notifications = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-desktop"));
    FakePortal portal;
    if (!bus.isConnected() || !bus.registerVirtualObject(portalPath, &portal, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake_desktop: cannot serve the portal on %s\n", address.constData());
        return 1;
    }
    FakeNotifications notifications;
    if (!bus.registerVirtualObject(notificationsPath, &notifications)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "fake_desktop: cannot serve notifications on %s\n", address.constData());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

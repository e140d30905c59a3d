/*
 * Runs the desktop integration classes against a private dbus-daemon started for each test. Fake
 * services are registered through a second, named connection on the same bus. SetUp points both
 * the session and the system bus address at that daemon. The code under test sends its calls, and
 * the fakes record and answer them. waitUntil lets the Qt run loop deliver replies and signals
 * until a condition holds, so tests check both what was asked and in what order.
 */
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "platform/device/DesktopFileManager.h"
#include "platform/device/DesktopNotifier.h"
#include "platform/device/HomeInstance.h"
#include "platform/device/SleepInhibitor.h"
#include "platform/qt/QtRunLoop.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "tests/support/QtWait.h"

namespace orbisend {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
// The request object the fake portal hands out; it is registered as one of the fake's paths so the
// inhibitor's Close reaches it.
const QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/orbisend");

// The desktop's inhibit services as a test sets them up: each call is recorded, the portal hands
// out one request, the screen saver the cookie 42.
class FakeDesktop final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returns true for every message so the bus raises no error, and every call gets a reply. Each
    // call is recorded as interface.member followed by its path.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls << message.interface() + QLatin1Char('.') + message.member() + QLatin1Char(' ') + message.path();
        if (message.interface() == QLatin1String("org.freedesktop.portal.Inhibit")) {
            const QList<QVariant> arguments = message.arguments();
            // Argument 1 of the portal's Inhibit is the flags and argument 2 an options map, from
            // which the reason string is read.
            portalFlags = arguments.value(1).toUInt();
            portalReason = qdbus_cast<QVariantMap>(arguments.value(2).value<QDBusArgument>())
                               .value(QStringLiteral("reason"))
                               .toString();
            // The reply names the request; the inhibitor later closes that request to release.
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(requestPath))));
        } else if (message.interface() == screenSaverService && message.member() == QLatin1String("Inhibit")) {
            connection.send(message.createReply(QVariant::fromValue(42u)));
        } else {
            // Everything else, including the portal's Request.Close and ScreenSaver.UnInhibit,
            // gets an empty reply; UnInhibit's cookie is kept for the check.
            if (message.member() == QLatin1String("UnInhibit"))
                unInhibitedCookie = message.arguments().value(0).toUInt();
            connection.send(message.createReply());
        }
        return true;
    }

    QStringList calls;
    uint portalFlags = 0;
    QString portalReason;
    uint unInhibitedCookie = 0;
};

// A notification server as a test sets it up: it shows buttons when told it does, records each
// Notify's buttons and every close, and numbers notifications from 7.
class FakeNotificationServer final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // GetCapabilities returns whatever list the test set. Notify replies with nextId and then
    // increments it, so the id just handed out is nextId - 1.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (member == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant::fromValue(capabilities)));
        } else if (member == QLatin1String("Notify")) {
            const QList<QVariant> arguments = message.arguments();
            // Notify's arguments 1, 4 and 5 are the id to replace, the body, and the flattened key
            // and label pairs of the buttons.
            replaced << arguments.value(1).toUInt();
            bodies << arguments.value(4).toString();
            actions << arguments.value(5).toStringList();
            // The click is sent only when there are buttons, and before the reply carrying the id,
            // so the client sees ActionInvoked for an id it has not yet been told.
            if (clickBeforeAnswering && !actions.last().isEmpty()) {
                QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
                // nextId is still the value the reply below will carry, and the key is the first
                // entry of the action list.
                click << nextId << actions.last().first();
                connection.send(click);
            }
            connection.send(message.createReply(QVariant::fromValue(nextId++)));
        } else {
            if (member == QLatin1String("CloseNotification"))
                closed << message.arguments().value(0).toUInt();
            connection.send(message.createReply());
        }
        return true;
    }

    QStringList capabilities;
    QList<uint> replaced;
    QStringList bodies;
    QList<QStringList> actions;
    QList<uint> closed;
    uint nextId = 7;
    // Clicks the first button before the Notify's answer has left, as a quick user might.
    bool clickBeforeAnswering = false;
};

// A file manager on the bus: records the addresses each ShowItems names.
class FakeFileManager final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // ShowItems' first argument is its list of URIs; every message is answered either way.
        if (message.member() == QLatin1String("ShowItems"))
            shown << message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
    QList<QStringList> shown;
};

// A session bus of the test's own (also standing in for the system bus), so nothing here reaches
// the desktop the tests run on. A run loop on Qt's carries what the bus delivers.
class DesktopBus : public testing::Test {
protected:
    // Starts dbus-daemon in session mode in the foreground, printing its address on standard
    // output, then waits for that line; without a daemon the test is skipped.
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_bus.start(daemon,
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return m_bus.canReadLine(); }));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Both addresses point at the private daemon, so code asking for either bus lands here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }

    void TearDown() override
    {
        // Closes the fakes' named connection before the daemon is killed.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.kill();
            m_bus.waitForFinished();
        }
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Another program on the bus: the desktop's services, or a later start.
    QDBusConnection other() { return QDBusConnection::connectToBus(m_address, QStringLiteral("fake-desktop")); }

    void offer(const QStringList& services)
    {
        QDBusConnection connection = other();
        ASSERT_TRUE(connection.isConnected());
        // connectToBus with the same name returns the one shared connection, so objects registered
        // by an earlier call stay. The flag keeps the three paths from being registered twice when
        // a test offers services again.
        if (!m_objectsRegistered) {
            m_objectsRegistered = true;
            for (const QString& path : {QStringLiteral("/org/freedesktop/portal/desktop"), requestPath,
                     QStringLiteral("/org/freedesktop/ScreenSaver")})
                ASSERT_TRUE(connection.registerVirtualObject(path, &m_desktop));
        }
        // Service names are taken per call, while the objects behind them stay registered.
        for (const QString& service : services)
            ASSERT_TRUE(connection.registerService(service));
    }

    void withdraw(const QStringList& services)
    {
        QDBusConnection connection = other();
        for (const QString& service : services)
            ASSERT_TRUE(connection.unregisterService(service));
    }

    // A notification server on the bus, with the given capabilities.
    void offerNotifications(const QStringList& capabilities)
    {
        // Capabilities may be changed later without registering again, since the fake reads them
        // on each GetCapabilities.
        m_notifications.capabilities = capabilities;
        QDBusConnection connection = other();
        ASSERT_TRUE(
            connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    // Sends a signal from the fakes' connection, as the notification server would.
    void emitNotificationSignal(const QString& name, const QList<QVariant>& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        ASSERT_TRUE(other().send(signal));
    }

    QProcess m_bus;
    FakeNotificationServer m_notifications;
    QString m_address;
    // Set once the desktop's object paths are registered on the shared connection.
    bool m_objectsRegistered = false;
    FakeDesktop m_desktop;
    // m_loop is declared before m_installed, so it is built first and destroyed last, outliving
    // the object that refers to it.
    QtRunLoop m_loop;
    ScopedMainRunLoop m_installed {m_loop};
};

// The portal first, the screen saver where there is none; either way the inhibition is given
// back on release, also when release comes before the desktop's answer.
TEST_F(DesktopBus, InhibitorIsTakenFromTheFirstServiceThatAnswersAndGivenBack)
{
    struct Case {
        const char* name;
        QStringList services;
        bool releaseAtOnce;
        QStringList calls;
    };
    const QString portalInhibit
        = QStringLiteral("org.freedesktop.portal.Inhibit.Inhibit /org/freedesktop/portal/desktop");
    const QString portalClose = QStringLiteral("org.freedesktop.portal.Request.Close ") + requestPath;
    const QString saverInhibit = QStringLiteral("org.freedesktop.ScreenSaver.Inhibit /org/freedesktop/ScreenSaver");
    const QString saverRelease = QStringLiteral("org.freedesktop.ScreenSaver.UnInhibit /org/freedesktop/ScreenSaver");
    // With both services offered only the portal is asked. With only the screen saver, its cookie
    // 42 comes back through UnInhibit. A release before any reply still ends in the portal
    // request's Close.
    const Case cases[] = {
        {"the portal", {portalService, screenSaverService}, false, {portalInhibit, portalClose}},
        {"the screen saver without a portal", {screenSaverService}, false, {saverInhibit, saverRelease}},
        {"a release before the answer", {portalService}, true, {portalInhibit, portalClose}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // calls is cleared per row, but the portal fields checked at the end keep what the last
        // row that set them recorded.
        m_desktop.calls.clear();
        offer(row.services);
        {
            const std::unique_ptr<SleepInhibitor> inhibitor = SleepInhibitor::desktopInhibitor("Orbisend");
            inhibitor->inhibit("A transfer is running");
            // Waiting for the first call makes the second inhibit happen while the inhibition is
            // held.
            if (row.releaseAtOnce)
                inhibitor->release();
            else
                ASSERT_TRUE(waitUntil([&] { return m_desktop.calls.size() == 1; }));
            // A second ask while held asks nobody.
            if (!row.releaseAtOnce)
                inhibitor->inhibit("A transfer is running");
            inhibitor->release();
            // On timeout the recorded calls are printed, one per line.
            ASSERT_TRUE(waitUntil([&] { return m_desktop.calls.size() == row.calls.size(); }))
                << m_desktop.calls.join(u'\n').toStdString();
        }
        EXPECT_EQ(m_desktop.calls, row.calls);
        // Takes the names back so the next row starts with only its own services.
        withdraw(row.services);
    }
    EXPECT_EQ(m_desktop.portalFlags, 12u) << "suspend and idle";
    EXPECT_EQ(m_desktop.portalReason, QStringLiteral("A transfer is running"));
    EXPECT_EQ(m_desktop.unInhibitedCookie, 42u);
}

// A question for a window behind others: buttons where the server shows them (none where it
// does not), a click handed back once, and the notification closed when answered elsewhere.
TEST_F(DesktopBus, NotificationsOfferButtonsWhereShownAndHandBackTheClick)
{
    const std::vector<DesktopNotifier::Action> buttons {{"accept", "Accept"}, {"decline", "Decline"}};
    // Both runs share one bus. The server is registered only in the first run; the second just
    // changes its capabilities so they no longer list actions.
    for (const bool showsActions : {true, false}) {
        SCOPED_TRACE(showsActions ? "a server with buttons" : "a server without buttons");
        if (showsActions)
            offerNotifications({QStringLiteral("body"), QStringLiteral("actions")});
        else
            m_notifications.capabilities = {QStringLiteral("body")};
        m_notifications.actions.clear();
        m_notifications.closed.clear();
        const std::unique_ptr<DesktopNotifier> notifier = DesktopNotifier::sessionNotifier("Orbisend");
        std::vector<std::string> clicks;
        notifier->notify("Orbisend", "Alice\nwould you like to connect ?", buttons,
            [&](const std::string& key) { clicks.push_back(key); });
        ASSERT_TRUE(waitUntil([&] { return m_notifications.actions.size() == 1; }));
        EXPECT_EQ(m_notifications.bodies.last(), QStringLiteral("Alice\nwould you like to connect ?"));
        QStringList offered;
        // With actions, the buttons go out as key then label, pair by pair in order; without them
        // the list is empty.
        if (showsActions)
            offered << QStringLiteral("accept") << QStringLiteral("Accept") << QStringLiteral("decline")
                    << QStringLiteral("Decline");
        EXPECT_EQ(m_notifications.actions.last(), offered);
        // The id the fake returned, since Notify increments nextId only after building its reply.
        const uint shown = m_notifications.nextId - 1;
        if (showsActions) {
            // Another program's notification is not ours; ours is.
            emitNotificationSignal(QStringLiteral("ActionInvoked"), {shown + 100, QStringLiteral("accept")});
            // Only the signal carrying our id reaches the callback, and exactly once.
            emitNotificationSignal(QStringLiteral("ActionInvoked"), {shown, QStringLiteral("accept")});
            ASSERT_TRUE(waitUntil([&] { return !clicks.empty(); }));
            EXPECT_EQ(clicks, std::vector<std::string> {"accept"});
        }
        // withdraw must close the notification by the id the server gave.
        notifier->withdraw();
        ASSERT_TRUE(waitUntil([&] { return !m_notifications.closed.empty(); }));
        EXPECT_EQ(m_notifications.closed, QList<uint> {shown});
    }
}

// A click that reaches us before the answer naming its notification still counts.
TEST_F(DesktopBus, AClickBeforeTheNotificationIsNamedStillCounts)
{
    // The server sends ActionInvoked before the Notify reply that names the notification's id.
    offerNotifications({QStringLiteral("actions")});
    m_notifications.clickBeforeAnswering = true;
    const std::unique_ptr<DesktopNotifier> notifier = DesktopNotifier::sessionNotifier("Orbisend");
    std::vector<std::string> clicks;
    notifier->notify(
        "Orbisend", "Alice", {{"accept", "Accept"}}, [&](const std::string& key) { clicks.push_back(key); });
    ASSERT_TRUE(waitUntil([&] { return !clicks.empty(); }));
    EXPECT_EQ(clicks, std::vector<std::string> {"accept"});
}

// "Show in folder": the file manager shows the file selected; without one the folder opens.
TEST_F(DesktopBus, ShowInFolderAsksTheFileManagerElseOpensTheFolder)
{
    FakeURLOpener opener;
    const std::string file = "/home/bob/Pictures/IMG 2100 beach.jpg";
    {
        // With no FileManager1 on the bus, the file's parent folder is opened through the URL
        // opener.
        const std::unique_ptr<DesktopFileManager> files = DesktopFileManager::sessionFileManager(opener);
        files->showInFolder(file);
        ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));
        EXPECT_EQ(opener.opened, std::vector<std::string> {"file:///home/bob/Pictures"});
    }
    FakeFileManager manager;
    QDBusConnection connection = other();
    // With FileManager1 registered, showInFolder sends ShowItems with the file's URL, spaces
    // percent-encoded.
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    opener.opened.clear();
    const std::unique_ptr<DesktopFileManager> files = DesktopFileManager::sessionFileManager(opener);
    files->showInFolder(file);
    ASSERT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    const QStringList expected {QStringLiteral("file:///home/bob/Pictures/IMG%202100%20beach.jpg")};
    EXPECT_EQ(manager.shown.first(), expected);
    // open goes through the opener with the file's own URL; opener.opened was cleared, so this is
    // its only entry.
    files->open(file);
    EXPECT_EQ(opener.opened, std::vector<std::string> {"file:///home/bob/Pictures/IMG%202100%20beach.jpg"});
    // Unregisters the path before the local fake manager goes out of scope.
    connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

TEST_F(DesktopBus, NoDesktopServiceLeavesTheInhibitorHarmless)
{
    const LogCapture log;
    // No service is offered on the bus, so every inhibit attempt fails.
    const std::unique_ptr<SleepInhibitor> inhibitor = SleepInhibitor::desktopInhibitor("Orbisend");
    inhibitor->inhibit("A transfer is running");
    // The three asks fail in turn, and the last says so once.
    ASSERT_TRUE(waitUntil([&] { return log.contains("nothing keeps the session awake"); })) << log.text();
    EXPECT_TRUE(log.contains("org.freedesktop.login1.Manager")) << log.text();
    // A release and a further inhibit after the failure are still accepted; the test passes if
    // they return.
    inhibitor->release();
    inhibitor->inhibit("A transfer is running");
    inhibitor->release();
}

TEST_F(DesktopBus, FirstWindowOfAHomeOwnsItsNameAndHearsLaterStarts)
{
    QTemporaryDir home;
    // The first claim for a home takes the role First and owns busNameFor(home) on the session
    // bus.
    const std::unique_ptr<HomeInstance> instance = HomeInstance::claim(home.path().toStdString(), {});
    ASSERT_EQ(instance->role(), HomeInstance::Role::First);
    const QString name = QString::fromStdString(HomeInstance::busNameFor(home.path().toStdString()));
    QDBusConnection later = other();
    EXPECT_TRUE(later.interface()->isServiceRegistered(name).value());

    std::vector<std::vector<std::filesystem::path>> opened;
    // The object path is the bus name with each dot made a slash, behind a leading slash.
    const QString path = QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
    // Sends an org.freedesktop.Application call from the other connection, waits for its reply and
    // expects no error.
    const auto call = [&](const QString& member, const QList<QVariant>& arguments) {
        QDBusMessage message
            = QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.Application"), member);
        message.setArguments(arguments);
        // Answered once the window has taken the call.
        const QDBusPendingCall pending = later.asyncCall(message);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    };
    // Calls before the window is ready wait for it.
    call(QStringLiteral("Open"),
        {QStringList {QUrl::fromLocalFile(QStringLiteral("/tmp/a photo.jpg")).toString(QUrl::FullyEncoded),
             QStringLiteral("https://example.org/b.jpg"), QStringLiteral("file:relative.jpg")},
            QVariantMap()});
    // Setting the handler delivers the Open sent earlier.
    instance->setOpenHandler([&](std::vector<std::filesystem::path> files) { opened.push_back(std::move(files)); });
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    // Of an encoded file URL, an https URL and a relative file: URL, only the first becomes a
    // path, decoded.
    EXPECT_EQ(opened[0], std::vector<std::filesystem::path> {"/tmp/a photo.jpg"}) << "only local, absolute files";

    // Activate reaches the same handler with an empty list.
    call(QStringLiteral("Activate"), {QVariantMap()});
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_TRUE(opened[1].empty());
}

TEST(HomeInstance, OneNamePerHomeWhateverItsSpelling)
{
    QTemporaryDir folder;
    const std::filesystem::path home = std::filesystem::path(folder.path().toStdString()) / "home";
    std::filesystem::create_directories(home / "sub");
    const std::string name = HomeInstance::busNameFor(home);
    // Spellings of one directory (trailing separator, dot, sub/..) must give one name, a real
    // subdirectory another; D-Bus bus names are limited to 255 bytes.
    for (const std::filesystem::path& spelling : {home / "", home / ".", home / "sub" / ".."})
        EXPECT_EQ(HomeInstance::busNameFor(spelling), name) << spelling;
    EXPECT_NE(HomeInstance::busNameFor(home / "sub"), name);
    EXPECT_TRUE(name.starts_with("org.orbisend.Orbisend.home_"));
    EXPECT_LE(name.size(), 255u);
}

TEST(HomeInstance, WithoutASessionBusEveryStartRunsAlone)
{
    QTemporaryDir runtime;
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    // With no session bus address and XDG_RUNTIME_DIR pointed at an empty temporary folder, claim
    // finds no bus and reports Alone.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(HomeInstance::claim(runtime.path().toStdString(), {"a.jpg"})->role(), HomeInstance::Role::Alone);
    // Restores both variables for the tests that follow.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
}

} // namespace
} // namespace orbisend

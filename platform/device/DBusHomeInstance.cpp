/*
 * Lets one window own each home directory, using a session bus name derived from the home's path.
 * claim opens a private bus connection and tries to own that name with an ApplicationObject
 * registered at the matching object path. A start that owns it becomes First. A later start finds
 * the name taken and sends Activate or Open to the owner instead, ending HandedOver, or Alone when
 * the bus or the call fails. ApplicationObject turns Open's URIs into local paths and passes them
 * through the main run loop to the open handler, queuing them until a handler is set.
 */
#include "platform/device/HomeInstance.h"

#include <deque>
#include <system_error>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "platform/qt/DesktopBus.h"

namespace orbisend {

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");
// The private connection is kept under this name; claim, handOver and the owner's destructor all
// reach and close it by this name.
const QString connectionName = QStringLiteral("orbisend-home-instance");
// The running window answers from its loop; a start waits this long, within the two seconds a
// person waits for a window to come up.
constexpr int handOverMilliseconds = 1500;
// A path no file system takes; longer ones are not files.
constexpr int longestPath = 4096;

// Dots become slashes: "org.orbisend.Orbisend.home_ab12" gives "/org/orbisend/Orbisend/home_ab12".
// Owner and caller both compute it from the name, so they agree on the path.
QString objectPathFor(const QString& busName)
{
    return QLatin1Char('/') + QString(busName).replace(QLatin1Char('.'), QLatin1Char('/'));
}

// Answers the desktop's application interface for the window that owns the home. Calls arrive
// in the thread the object lives in (the main one); what they carry goes through the run loop
// to the handler, and waits until there is one.
class ApplicationObject final : public QDBusVirtualObject {
public:
    // Opens that arrived before any handler are handed over in arrival order as soon as one is
    // set. Setting an empty handler leaves them queued.
    void setOpenHandler(HomeInstance::OpenHandler handler)
    {
        m_handler = std::move(handler);
        while (m_handler && !m_waiting.empty()) {
            std::vector<std::filesystem::path> files = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_handler(std::move(files));
        }
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Application\">"
            "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves calls on other interfaces to the bus library instead of answering
        // them here.
        if (message.interface() != applicationInterface)
            return false;
        // Activate carries no files and delivers an empty list. A known method with a signature
        // other than the declared one falls through to the unknown-method error.
        if (message.member() == QLatin1String("Activate") && message.signature() == QLatin1String("a{sv}")) {
            deliver({});
        } else if (message.member() == QLatin1String("Open") && message.signature() == QLatin1String("asa{sv}")) {
            const QStringList uris = message.arguments().constFirst().toStringList();
            // Over the limit the whole call is refused and nothing is delivered; the first files
            // are not taken.
            if (static_cast<std::size_t>(uris.size()) > HomeInstance::mostFiles) {
                connection.send(message.createErrorReply(QDBusError::LimitsExceeded, QStringLiteral("too many files")));
                return true;
            }
            std::vector<std::filesystem::path> files;
            for (const QString& uri : uris) {
                const QUrl url(uri, QUrl::StrictMode);
                const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
                // Only absolute local paths of at most longestPath characters are kept. Others are
                // logged, cut to 200 characters, and skipped, while the rest of the list still
                // goes through. Even a list left empty is delivered and answered with success.
                if (path.isEmpty() || path.size() > longestPath || !path.startsWith(QLatin1Char('/'))) {
                    Log::write("open: not a local file: %s", uri.left(200).toUtf8().constData());
                    continue;
                }
                files.emplace_back(path.toStdString());
            }
            deliver(std::move(files));
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        // The reply goes out before the handler runs, since delivery waits for the run loop.
        connection.send(message.createReply());
        return true;
    }

private:
    void deliver(std::vector<std::filesystem::path> files)
    {
        // The task holds only a weak reference to m_alive, which dies with this object. A task run
        // after destruction therefore returns before touching this.
        RunLoop::main().post([this, alive = std::weak_ptr<bool>(m_alive), files = std::move(files)]() mutable {
            if (alive.expired())
                return;
            if (m_handler)
                m_handler(std::move(files));
            else
                m_waiting.push_back(std::move(files));
        });
    }

    // Exists only to be watched by posted tasks through weak pointers.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    HomeInstance::OpenHandler m_handler;
    std::deque<std::vector<std::filesystem::path>> m_waiting;
};

class DBusHomeInstance final : public HomeInstance {
public:
    explicit DBusHomeInstance(Role role)
        : m_role(role)
    { }

    ~DBusHomeInstance() override
    {
        // Only an instance that owned the name has m_object, so only it releases the path, the
        // name and the connection.
        if (m_object) {
            QDBusConnection bus(connectionName);
            bus.unregisterObject(m_path);
            bus.unregisterService(m_name);
            QDBusConnection::disconnectFromBus(connectionName);
        }
    }

    Role role() const override { return m_role; }
    void setOpenHandler(OpenHandler handler) override
    {
        // Without an object, in the Alone and HandedOver roles, the handler is dropped, since no
        // opens can arrive.
        if (m_object)
            m_object->setOpenHandler(std::move(handler));
    }

    // Registers the object before asking for the name, so that a start that finds the name
    // finds the object too.
    bool own(QDBusConnection& bus, const QString& name)
    {
        m_name = name;
        m_path = objectPathFor(name);
        m_object = std::make_unique<ApplicationObject>();
        // If the path cannot be registered, the name is never asked for.
        if (!bus.registerVirtualObject(m_path, m_object.get())) {
            m_object.reset();
            return false;
        }
        // DontQueueService makes a taken name fail at once instead of waiting in line.
        // DontAllowReplacement keeps a later start from taking the name away.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return true;
        // A refused name undoes the object registration, so a failed own leaves nothing on the
        // bus.
        bus.unregisterObject(m_path);
        m_object.reset();
        return false;
    }

private:
    Role m_role;
    QString m_name;
    QString m_path;
    std::unique_ptr<ApplicationObject> m_object;
};

// Hands files to the window that owns name. A call that times out was still delivered to a
// window that holds the name (only slow to answer): it counts as handed over.
bool handOver(QDBusConnection& bus, const QString& name, const std::vector<std::filesystem::path>& files)
{
    QDBusMessage call;
    // No files sends Activate, which only raises the owning window; otherwise Open goes out with
    // file: URIs.
    if (files.empty()) {
        call = QDBusMessage::createMethodCall(
            name, objectPathFor(name), applicationInterface, QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList uris;
        for (const std::filesystem::path& file : files) {
            std::error_code error;
            // Relative paths are resolved against this process's working directory, because the
            // receiving side accepts only absolute paths. If resolving fails, the path goes as
            // given.
            const std::filesystem::path absolute = std::filesystem::absolute(file, error);
            uris << QUrl::fromLocalFile(QString::fromStdString((error ? file : absolute).string()))
                        .toString(QUrl::FullyEncoded);
        }
        call = QDBusMessage::createMethodCall(name, objectPathFor(name), applicationInterface, QStringLiteral("Open"));
        call << uris << QVariantMap();
    }
    // Blocks for at most handOverMilliseconds.
    const QDBusMessage reply = bus.call(call, QDBus::Block, handOverMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // NoReply is the timeout case, which counts as handed over. Any other error means no window
    // took the files.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        Log::write("open: the window of this home did not answer in time; it has the files");
        return true;
    }
    Log::write("open: could not reach the window of this home: %s", reply.errorMessage().toUtf8().constData());
    return false;
}

} // namespace

std::string HomeInstance::busNameFor(const std::filesystem::path& home)
{
    std::error_code error;
    // The home is made absolute and, as far as it exists, has symlinks and dot segments resolved,
    // so different spellings of one home give one name. On error the path as given is used.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(home, error), error);
    if (error)
        canonical = home;
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(canonical.lexically_normal().string()), QCryptographicHash::Sha256);
    // The first 16 hex digits, eight bytes of the SHA-256 of the path, form the name's last
    // element; the path itself never appears on the bus.
    return "org.orbisend.Orbisend.home_" + digest.toHex().left(16).toStdString();
}

std::unique_ptr<HomeInstance> HomeInstance::claim(
    const std::filesystem::path& home, const std::vector<std::filesystem::path>& files)
{
    // Only the first mostFiles are handed over below. A start that becomes the owner does not use
    // files here at all.
    if (files.size() > mostFiles)
        Log::write("open: more than %zu files; the window of this home takes the first ones", mostFiles);
    if (!sessionBusIsAvailable()) {
        Log::write("open: no session bus; this window does not know of others on its home");
        // Without a session bus every start is Alone, so several windows may share a home.
        return std::make_unique<DBusHomeInstance>(Role::Alone);
    }
    QDBusConnection bus = connectToSessionBus(connectionName);
    if (!bus.isConnected() || bus.interface() == nullptr) {
        Log::write("open: no session bus (%s); this window does not know of others on its home",
            bus.lastError().message().toUtf8().constData());
        // The failed connection is closed by name before returning.
        QDBusConnection::disconnectFromBus(connectionName);
        return std::make_unique<DBusHomeInstance>(Role::Alone);
    }
    const QString name = QString::fromStdString(busNameFor(home));
    auto first = std::make_unique<DBusHomeInstance>(Role::First);
    if (first->own(bus, name))
        return first;
    // own already undid its registrations, so dropping the failed owner releases nothing on the
    // bus.
    first.reset();
    const std::vector<std::filesystem::path> handed(
        files.begin(), files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), mostFiles)));
    const bool done = handOver(bus, name, handed);
    // A start that did not own the name keeps no connection once the hand-over is done.
    QDBusConnection::disconnectFromBus(connectionName);
    return std::make_unique<DBusHomeInstance>(done ? Role::HandedOver : Role::Alone);
}

} // namespace orbisend

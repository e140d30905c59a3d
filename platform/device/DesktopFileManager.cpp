/*
 * Shows a received file selected in its folder through the desktop's file manager on the session
 * bus, falling back to opening the folder. Opening a file, and the fallback, go to the given
 * URLOpener as file: URLs. Each instance connects on its first showInFolder, under a connection
 * name made unique by a process-wide counter, so instances never share or close each other's
 * connection. The ShowItems call is asynchronous; its watcher lives under m_context and opens the
 * folder when the call fails.
 */
#include "platform/device/DesktopFileManager.h"

#include <atomic>
#include <filesystem>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include "foundation/Log.h"
#include "platform/device/URLOpener.h"
#include "platform/qt/DesktopBus.h"

namespace orbisend {

namespace {

class SessionFileManager final : public DesktopFileManager {
public:
    explicit SessionFileManager(URLOpener& opener)
        : m_opener(opener)
    {
        static std::atomic<int> made {0};
        m_busName = QStringLiteral("orbisend-file-manager-") + QString::number(++made);
    }

    ~SessionFileManager() override
    {
        // Pending watchers, whose callbacks capture this, are deleted before the connection they
        // wait on is closed.
        m_context.reset();
        if (m_connected)
            QDBusConnection::disconnectFromBus(m_busName);
    }

    void showInFolder(const std::string& path) override
    {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (!m_connected) {
            // Set before trying, so a missing bus is tried only once and later calls go straight
            // to the fallback.
            m_connected = true;
            if (sessionBusIsAvailable())
                connectToSessionBus(m_busName);
        }
        QDBusConnection connection(m_busName);
        if (!connection.isConnected()) {
            openFolder(folder);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("ShowItems"));
        // ShowItems takes a list of file URIs and a startup id, left empty here.
        call << QStringList {QString::fromStdString(fileURL(path))} << QString();
        if (!m_context)
            m_context = std::make_unique<QObject>();
        // Parented to m_context, so destroying the manager deletes pending watchers and their
        // callbacks never run.
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), m_context.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
            [this, folder](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (!finished->isError())
                    return;
                // No file manager on the bus: the folder, in whatever the desktop opens folders with.
                Log::write("file manager: %s", finished->error().message().toUtf8().constData());
                openFolder(folder);
            });
    }

    void open(const std::string& path) override
    {
        if (!m_opener.openURL(fileURL(path)))
            Log::write("cannot open %s", path.c_str());
    }

private:
    void openFolder(const std::string& folder)
    {
        if (!m_opener.openURL(fileURL(folder)))
            Log::write("cannot open the folder %s", folder.c_str());
    }

    URLOpener& m_opener;
    QString m_busName;
    bool m_connected = false;
    std::unique_ptr<QObject> m_context;
};

} // namespace

std::unique_ptr<DesktopFileManager> DesktopFileManager::sessionFileManager(URLOpener& opener)
{
    return std::make_unique<SessionFileManager>(opener);
}

std::string DesktopFileManager::fileURL(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace orbisend

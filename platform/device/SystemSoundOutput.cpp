// Sounds on Qt Multimedia, vibration as a shake of the active window, and the user's music as
// media players announce it on the session bus (MPRIS).
#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <mutex>

#include "foundation/Log.h"
#include "platform/device/SoundOutput.h"
#include "platform/media/MediaBackend.h"

namespace orbisend {

namespace {

// A sound that never reports its end still goes away after this.
constexpr int longestSoundMilliseconds = 60'000;
// Each media player gets this long to say whether it plays.
constexpr int playerQueryMilliseconds = 250;

// The handler is read under this lock but run outside it, so a handler may call setHandler()
// itself.
std::mutex vibrationMutex;
std::function<void()> vibrationHandler;

// Uses the focused window, or else the first visible top-level window. Without a QGuiApplication
// there is nothing to shake.
void shakeActiveWindow()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QWindow* window = application != nullptr ? QGuiApplication::focusWindow() : nullptr;
    if (window == nullptr && application != nullptr) {
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->isVisible()) {
                window = candidate;
                break;
            }
        }
    }
    if (window == nullptr) {
        Log::write("vibrate: no window to shake");
        return;
    }
    const QPoint origin = window->position();
    // Six moves, each 40 ms apart (at 0, 40, 80, 120, 160 and 200 ms), end with offset 0, which
    // puts the window back at its origin. Because the window is each timer's context, the timers
    // are dropped if the window goes away.
    const int offsets[] = {8, -8, 6, -6, 3, 0};
    int step = 0;
    for (const int offset : offsets) {
        QTimer::singleShot(
            40 * step++, window, [window, origin, offset] { window->setPosition(origin + QPoint(offset, 0)); });
    }
}

// Each sound gets its own player, owned by the application object. The player is deleted on end of
// media, invalid media, an error or after 60 seconds, whichever comes first.
void playOnMainThread(const QString& file)
{
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        Log::write("sound: no audio output device, not playing %s", qPrintable(file));
        return;
    }
    auto* player = new QMediaPlayer(QCoreApplication::instance());
    auto* output = new QAudioOutput(player);
    player->setAudioOutput(output);
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [player](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            player->deleteLater();
    });
    QObject::connect(
        player, &QMediaPlayer::errorOccurred, player, [player, file](QMediaPlayer::Error, const QString& message) {
            Log::write("sound: cannot play %s: %s", qPrintable(file), qPrintable(message));
            player->deleteLater();
        });
    // The player is this timer's context, so the timer is dropped when the player is deleted
    // earlier.
    QTimer::singleShot(longestSoundMilliseconds, player, [player] { player->deleteLater(); });
    player->setSource(QUrl::fromLocalFile(file));
    player->play();
}

class SystemSoundOutput final : public SoundOutput {
public:
    // Checks the file on the caller's thread, then plays it on the application's thread.
    void play(const std::filesystem::path& file) override
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            Log::write("sound: no application object, not playing %s", file.c_str());
            return;
        }
        std::error_code error;
        // The error_code overload keeps a missing or unreadable path from throwing.
        if (!std::filesystem::is_regular_file(file, error)) {
            Log::write("sound: file missing: %s", file.c_str());
            return;
        }
        const QString path = QString::fromStdString(file.string());
        // The player is made as a child of the application object, and Qt requires a child to live
        // in its parent's thread, so calls from other threads are queued there.
        if (QThread::currentThread() != application->thread()) {
            QMetaObject::invokeMethod(
                application, [path] { playOnMainThread(path); }, Qt::QueuedConnection);
            return;
        }
        playOnMainThread(path);
    }

    void vibrate() override { Vibration::vibrate(); }

    // Asks each MPRIS player on the session bus in turn and returns true at the first one
    // reporting "Playing". Each query blocks for up to 250 ms, so three players that never answer
    // hold the caller about 750 ms.
    bool isOtherAudioPlaying() override
    {
        if (QCoreApplication::instance() == nullptr)
            return false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || bus.interface() == nullptr)
            return false;
        const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
        if (!names.isValid())
            return false;
        for (const QString& name : names.value()) {
            if (!name.startsWith(QLatin1String("org.mpris.MediaPlayer2.")))
                continue;
            QDBusMessage query = QDBusMessage::createMethodCall(name, QStringLiteral("/org/mpris/MediaPlayer2"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            query << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
            // A player that returns an error or does not answer in time is skipped.
            const QDBusMessage reply = bus.call(query, QDBus::Block, playerQueryMilliseconds);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                continue;
            // Properties.Get wraps the value in a D-Bus variant, which has to be unwrapped before
            // reading the status string.
            const QString status = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
            if (status == QLatin1String("Playing"))
                return true;
        }
        return false;
    }
};

} // namespace

// The media backend is chosen here, before the sound output that uses Qt Multimedia is created.
std::shared_ptr<SoundOutput> SoundOutput::systemOutput()
{
    chooseMediaBackend();
    return std::make_shared<SystemSoundOutput>();
}

// An empty handler brings back the default window shake.
void Vibration::setHandler(std::function<void()> handler)
{
    std::lock_guard lock(vibrationMutex);
    vibrationHandler = std::move(handler);
}

void Vibration::vibrate()
{
    // A copy is taken under the lock so the handler runs without the lock held.
    std::function<void()> handler;
    {
        std::lock_guard lock(vibrationMutex);
        handler = vibrationHandler;
    }
    if (handler)
        handler();
    else
        shakeActiveWindow();
}

} // namespace orbisend

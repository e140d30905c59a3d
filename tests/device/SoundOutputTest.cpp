/*
 * Tests the system sound output, the vibration hook and the check for other audio, each against
 * real processes the tests start themselves. runUntil pumps the Qt event loop until a condition
 * holds or time runs out, and livePlayers counts QMediaPlayer objects under the application, so a
 * test can see that players were made and that they are gone once their sounds end. The audio test
 * runs a private pulseaudio whose only output is a null sink. The UsersMusic fixture runs a
 * private dbus-daemon and serves a FakeMediaPlayer from its own thread, so the output's blocking
 * query gets an answer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/device/SoundOutput.h"

namespace orbisend {
namespace {

// Returns true as soon as done() holds, or false once more than the given milliseconds have
// passed; each round waits at most 50 ms for events, so signals such as a player ending are
// delivered while it polls.
bool runUntil(const std::function<bool()>& done, int milliseconds = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// findChildren searches recursively from the application object, so only players parented
// somewhere under it are counted.
std::size_t livePlayers() { return QCoreApplication::instance()->findChildren<QMediaPlayer*>().size(); }

TEST(SystemSoundOutput, AMissingFilePlaysNothingAndIsLogged)
{
    auto output = SoundOutput::systemOutput();
    LogCapture log;
    output->play("/nonexistent/connected.wav");
    EXPECT_TRUE(log.contains("sound: file missing: /nonexistent/connected.wav")) << log.text();
    // No player is made for a missing file, so the count can be checked as soon as play() returns.
    EXPECT_EQ(livePlayers(), 0u);
}

// Whatever the machine has (an audio device or none, a working decoder or none), playing the
// bundle's sounds returns at once, never crashes, and leaves no player behind once it ends.
TEST(SystemSoundOutput, BundleSoundsPlayOrFailQuietlyAndCleanUp)
{
    auto output = SoundOutput::systemOutput();
    for (const char* name : {"connected.wav", "disconnected.wav", "transfer_finish.mp3", "select.mp3"})
        output->play(Paths::resources() / name);
    // The test passes only once every player has been destroyed, whether its sound ended or
    // failed.
    EXPECT_TRUE(runUntil([] { return livePlayers() == 0; }, 70000));
}

// With a sound server whose only output is a null sink, every bundle sound decodes and plays to
// its end: no player reports an error.
TEST(SystemSoundOutput, BundleSoundsPlayToTheirEndOnAnAudioDevice)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (server.isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The socket lives in the temporary folder, so only this test reaches this server.
    const QString socket = runtime.filePath(QStringLiteral("native"));
    QProcess sound;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and PULSE_RUNTIME_PATH both point into the temporary folder, so the server touches none
    // of the real user's files.
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime.path());
    environment.insert(QStringLiteral("HOME"), runtime.path());
    sound.setProcessEnvironment(environment);
    // -n skips the default configuration, so the only modules are the two loaded here: an
    // anonymous unix socket and a null sink as the sole output.
    sound.start(server,
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
            QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
            QStringLiteral("--load=module-null-sink")});
    ASSERT_TRUE(sound.waitForStarted());
    // The socket file appears only once the server listens; pointing PULSE_SERVER at it earlier
    // could reach a server that is not yet ready.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(socket); }));
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());

    auto output = SoundOutput::systemOutput();
    LogCapture log;
    for (const char* name : {"connected.wav", "disconnected.wav", "transfer_finish.mp3", "select.mp3"})
        output->play(Paths::resources() / name);
    // Qt lists the audio devices once per process: run alone (as ctest does) to see the server.
    if (livePlayers() == 0 && log.contains("no audio output device"))
        GTEST_SKIP() << "this process listed its audio devices before the sound server started";
    // At least one player must exist right after the loop, which shows the sounds were started and
    // not dropped.
    EXPECT_GT(livePlayers(), 0u) << log.text();
    EXPECT_TRUE(runUntil([] { return livePlayers() == 0; }, 30000));
    EXPECT_FALSE(log.contains("sound:")) << log.text();

    // The server is killed only after every player has drained.
    sound.kill();
    sound.waitForFinished();
}

TEST(Vibration, AnInstalledHandlerIsCalledInsteadOfTheShake)
{
    int calls = 0;
    Vibration::setHandler([&] { ++calls; });
    SoundOutput::systemOutput()->vibrate();
    // Cleared so that later tests, such as the default shake below, run with no handler installed.
    Vibration::setHandler({});
    EXPECT_EQ(calls, 1);
}

TEST(Vibration, TheDefaultShakesTheWindowAndPutsItBack)
{
    QWindow window;
    window.setGeometry(100, 100, 320, 480);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(runUntil([&] { return window.isExposed() || window.isVisible(); }));
    const QPoint origin = window.position();
    std::vector<int> positions;
    // Every x the window reports is recorded, so the shake can be checked after it has ended.
    QObject::connect(&window, &QWindow::xChanged, &window, [&](int x) { positions.push_back(x); });

    Vibration::vibrate();
    // The shake is over once the last reported x is the starting one again.
    ASSERT_TRUE(runUntil([&] { return !positions.empty() && positions.back() == origin.x(); }));
    // At least one recorded x differed from the origin, so the window did move.
    EXPECT_NE(std::ranges::find_if(positions, [&](int x) { return x != origin.x(); }), positions.end());
    EXPECT_EQ(window.position(), origin);
}

// A private session bus with a media player that answers PlaybackStatus as the test sets it.
class FakeMediaPlayer final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Any Get is answered with the current status, whatever property it names; every other
        // call is left unhandled.
        if (message.member() != QLatin1String("Get"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(status))));
        return true;
    }
    QString status = QStringLiteral("Paused");
};

class UsersMusic : public testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus.start(daemon,
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted());
        // --print-address=1 writes the bus address as one line on standard output, so the first
        // line read is the address.
        ASSERT_TRUE(runUntil([&] { return bus.canReadLine(); }));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        // The output under test finds the bus the way every session program does.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    void TearDown() override
    {
        if (playerThread.isRunning()) {
            playerThread.quit();
            playerThread.wait();
        }
        // Drops the named connection opened by addPlayer, so the next test can open its own under
        // the same name.
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished();
        }
    }

    void addPlayer(const QString& status)
    {
        // A separate named connection registers the fake, so to the output it looks like another
        // program on the bus.
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("player"));
        ASSERT_TRUE(connection.isConnected());
        player.status = status;
        // Answers come from a thread of their own: the output asks with a blocking call.
        player.moveToThread(&playerThread);
        playerThread.start();
        // The MPRIS object path together with an org.mpris.MediaPlayer2. service name lets the
        // output find the fake as a media player.
        ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.mpris.MediaPlayer2.fakeplayer")));
    }

    QProcess bus;
    QString address;
    QThread playerThread;
    FakeMediaPlayer player;
};

TEST_F(UsersMusic, IsPlayingOnlyWhenAPlayerSaysPlaying)
{
    auto output = SoundOutput::systemOutput();
    EXPECT_FALSE(output->isOtherAudioPlaying()) << "no player on the bus";

    addPlayer(QStringLiteral("Paused"));
    EXPECT_FALSE(output->isOtherAudioPlaying());
    // The status is changed in place; each isOtherAudioPlaying call asks the bus again, so it sees
    // the new value.
    player.status = QStringLiteral("Playing");
    EXPECT_TRUE(output->isOtherAudioPlaying());
    player.status = QStringLiteral("Stopped");
    EXPECT_FALSE(output->isOtherAudioPlaying());
}

TEST(UsersMusicWithoutABus, IsNotPlaying)
{
    // A path that cannot exist makes the connection fail, and the check must still answer false.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orbisend-test-bus");
    EXPECT_FALSE(SoundOutput::systemOutput()->isOtherAudioPlaying());
}

} // namespace
} // namespace orbisend

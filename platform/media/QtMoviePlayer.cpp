// The system movie player on Qt Multimedia: a media player with its sound on the default
// output and its pictures through a video sink.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/MoviePlayer.h"
#include "platform/qt/QtImages.h"

namespace orbisend {

namespace {

// Adapts one QMediaPlayer to MoviePlayer. open stores the callbacks and sets the source, the
// control methods forward to the player, and Qt signals are translated into the stored callbacks
// with times in seconds.
class QtMoviePlayer final : public MoviePlayer {
public:
    QtMoviePlayer()
    {
        // With no audio device, an audio output makes the FFmpeg backend crash once the sound
        // track starts (Qt 6.4): the pictures play without sound instead.
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            Log::write("movie: no audio device; playing without sound");
        } else {
            // Without an audio device m_audio stays null, and the player is given no audio output
            // at all.
            m_audio = std::make_unique<QAudioOutput>();
            m_player.setAudioOutput(m_audio.get());
        }
        m_player.setVideoOutput(&m_sink);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame& frame) {
            // Converting every frame would fall behind; the newest one waits for the screen.
            if (!m_callbacks.frame || m_framePending)
                return;
            m_framePending = true;
            Image image = imageFromQImage(frame.toImage());
            RunLoop::main().post([this, alive = std::weak_ptr<int>(m_alive), image = std::move(image)] {
                if (alive.expired())
                    return;
                m_framePending = false;
                if (m_callbacks.frame)
                    m_callbacks.frame(image);
            });
        });
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player, [this](qint64 milliseconds) {
            if (m_callbacks.duration)
                m_callbacks.duration(double(milliseconds) / 1000.0);
        });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player, [this](qint64 milliseconds) {
            if (m_callbacks.position)
                m_callbacks.position(double(milliseconds) / 1000.0);
        });
        QObject::connect(
            &m_player, &QMediaPlayer::playbackStateChanged, &m_player, [this](QMediaPlayer::PlaybackState) {
                // The Qt state passed in is ignored; state() maps the player's current state, so
                // the callback always gets a MoviePlayer state.
                if (m_callbacks.stateChanged)
                    m_callbacks.stateChanged(state());
            });
        QObject::connect(
            &m_player, &QMediaPlayer::mediaStatusChanged, &m_player, [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia && m_callbacks.ended)
                    m_callbacks.ended();
                // An invalid source reports failed with the player's error string; errorOccurred
                // below can report failed as well.
                if (status == QMediaPlayer::InvalidMedia && m_callbacks.failed)
                    m_callbacks.failed(m_player.errorString().toStdString());
            });
        QObject::connect(
            &m_player, &QMediaPlayer::errorOccurred, &m_player, [this](QMediaPlayer::Error, const QString& text) {
                if (m_callbacks.failed)
                    m_callbacks.failed(text.toStdString());
            });
    }

    ~QtMoviePlayer() override
    {
        // The callbacks are cleared before stopping, so signals raised by stop call nothing.
        m_callbacks = {};
        m_player.stop();
    }

    void open(const std::filesystem::path& movie, Callbacks callbacks) override
    {
        // The callbacks are replaced before the source is set, so signals about the new source
        // reach the new callbacks.
        m_callbacks = std::move(callbacks);
        m_player.setSource(QUrl::fromLocalFile(QString::fromStdString(movie.string())));
    }

    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    // Seconds become whole milliseconds, truncated, so 12.3456 seeks to 12345.
    void seek(double seconds) override { m_player.setPosition(static_cast<qint64>(seconds * 1000)); }
    void stop() override { m_player.stop(); }

    State state() const override
    {
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return State::Playing;
        case QMediaPlayer::PausedState:
            return State::Paused;
        case QMediaPlayer::StoppedState:
            return State::Stopped;
        }
        // Reached only for a state value outside the three named ones.
        return State::Stopped;
    }

    double position() const override { return double(m_player.position()) / 1000.0; }
    double duration() const override { return double(m_player.duration()) / 1000.0; }

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    Callbacks m_callbacks;
    // The player goes first: it draws into the sink and plays into the output.
    QVideoSink m_sink;
    std::unique_ptr<QAudioOutput> m_audio;
    QMediaPlayer m_player;
    // Set while a converted frame is queued on the main run loop.
    bool m_framePending = false;
};

} // namespace

std::unique_ptr<MoviePlayer> MoviePlayer::systemPlayer()
{
    // chooseMediaBackend runs before each player is built.
    chooseMediaBackend();
    return std::make_unique<QtMoviePlayer>();
}

} // namespace orbisend

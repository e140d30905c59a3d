#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/Image.h"

namespace orbisend {

// Plays one movie file with its sound, frame by frame into a callback, for the full-screen
// player. Callbacks arrive on the main run loop. The system one runs on Qt Multimedia;
// FakeMoviePlayer is its twin for tests.
class MoviePlayer {
public:
    enum class State { Stopped, Playing, Paused };
    struct Callbacks {
        // The newest frame (frames are dropped while the screen lags).
        std::function<void(const Image& frame)> frame;
        // The length became known, in seconds.
        std::function<void(double seconds)> duration;
        std::function<void(double seconds)> position;
        std::function<void(State state)> stateChanged;
        // The movie played to its end.
        std::function<void()> ended;
        std::function<void(const std::string& error)> failed;
    };

    virtual ~MoviePlayer() = default;

    virtual void open(const std::filesystem::path& movie, Callbacks callbacks) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    virtual double position() const = 0;
    virtual double duration() const = 0;

    static std::unique_ptr<MoviePlayer> systemPlayer();
};

// Plays nothing: it reports a fixed length and one frame, and moves as it is told, so screens
// can be tested without a decoder. finish() plays it to the end.
class FakeMoviePlayer final : public MoviePlayer {
public:
    FakeMoviePlayer(Image frame, double duration)
        : m_frame(std::move(frame))
        , m_duration(duration)
    { }

    void open(const std::filesystem::path& movie, Callbacks callbacks) override;
    void play() override { setState(State::Playing); }
    void pause() override { setState(State::Paused); }
    void seek(double seconds) override;
    void stop() override { setState(State::Stopped); }
    State state() const override { return m_state; }
    double position() const override { return m_position; }
    double duration() const override { return m_duration; }

    void finish();
    const std::filesystem::path& opened() const { return m_opened; }

private:
    void setState(State state);
    Image m_frame;
    double m_duration;
    double m_position = 0;
    State m_state = State::Stopped;
    std::filesystem::path m_opened;
    Callbacks m_callbacks;
};

} // namespace orbisend

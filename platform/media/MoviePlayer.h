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

} // namespace orbisend

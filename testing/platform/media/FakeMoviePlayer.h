#pragma once

#include <filesystem>

#include "platform/media/MoviePlayer.h"

namespace orbisend {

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

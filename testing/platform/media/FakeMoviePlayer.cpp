/*
 * Calls its callbacks directly and synchronously, skipping any that are unset. open reports the
 * length and the single frame, seek reports the clamped position, and setState reports only real
 * changes.
 */
#include "testing/platform/media/FakeMoviePlayer.h"

#include <algorithm>

namespace orbisend {

void FakeMoviePlayer::open(const std::filesystem::path& movie, Callbacks callbacks)
{
    m_opened = movie;
    m_callbacks = std::move(callbacks);
    m_position = 0;
    if (m_callbacks.duration)
        m_callbacks.duration(m_duration);
    if (m_callbacks.frame)
        m_callbacks.frame(m_frame);
}

void FakeMoviePlayer::seek(double seconds)
{
    // With a duration of 10, seek(12) lands on 10 and seek(-1) on 0.
    m_position = std::clamp(seconds, 0.0, m_duration);
    if (m_callbacks.position)
        m_callbacks.position(m_position);
}

void FakeMoviePlayer::finish()
{
    // Order: the position moves to the end, then the state becomes Stopped (reported only if it
    // changed), then ended fires.
    seek(m_duration);
    setState(State::Stopped);
    if (m_callbacks.ended)
        m_callbacks.ended();
}

void FakeMoviePlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (m_callbacks.stateChanged)
        m_callbacks.stateChanged(state);
}

} // namespace orbisend

#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace orbisend {

// The device's short sounds, vibration and the question whether the user's music is playing.
// play() returns at once; a missing file or audio device plays nothing and is logged.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual void play(const std::filesystem::path& file) = 0;
    virtual void vibrate() = 0;
    virtual bool isOtherAudioPlaying() = 0;

    // Qt Multimedia for sounds, the vibration hook, media players on the session bus. Chooses
    // Qt's FFmpeg media backend unless QT_MEDIA_BACKEND says otherwise, so call it before
    // anything else uses Qt Multimedia (the shared sound player is made at start-up).
    static std::shared_ptr<SoundOutput> systemOutput();
};

// There is no motor: vibration is shown, by default as a short shake of the active window.
// A window that draws itself differently installs its own handler; an empty one restores the
// default. Main thread only.
class Vibration {
public:
    static void setHandler(std::function<void()> handler);
    static void vibrate();
};

} // namespace orbisend

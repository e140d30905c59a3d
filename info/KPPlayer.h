#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "common/Sound.h"

namespace orbisend {

class SoundOutput;
class UserDefaults;

// The event sounds: connected, disconnected, transfer finished, item selected.
// Reads the sound and vibration switches on controlSoundEnable(); disconnect and transfer end
// also vibrate; no sound is played while the user's music is playing.
class KPPlayer {
public:
    // The shared player, on the system's sound output until setOutput() replaces it.
    static KPPlayer& defaultPlayer();

    // Sound files are looked up in resources, or in the bundle's folder when it is empty. Without
    // defaults the switches are read from the standard store as it is at each call.
    explicit KPPlayer(
        std::shared_ptr<SoundOutput> output, UserDefaults* defaults = nullptr, std::filesystem::path resources = {});

    void controlSoundEnable();
    void playWithSound(Sound sound);

    bool soundEnable() const;
    bool vibrateEnable() const;

    // Tests and front ends put their own output under the shared player.
    void setOutput(std::shared_ptr<SoundOutput> output);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<SoundOutput> m_output;
    UserDefaults* m_defaults;
    std::filesystem::path m_resources;
    bool m_soundEnable = false;
    bool m_vibrateEnable = false;
};

} // namespace orbisend

#pragma once

#include <memory>

namespace orbisend {

class SoundOutput;

// The event sounds: 0 connected, 1 disconnected, 2 transfer finished, 3 item selected.
// Reads the sound and vibration switches on controlSoundEnable(); plays nothing while the
// user's music is playing.
class KPPlayer {
public:
    static KPPlayer& defaultPlayer();

    explicit KPPlayer(std::shared_ptr<SoundOutput> output);
    void controlSoundEnable();
    void playWithSound(int sound);

private:
    std::shared_ptr<SoundOutput> m_output;
    bool m_soundEnabled = true;
    bool m_vibrationEnabled = true;
};

} // namespace orbisend

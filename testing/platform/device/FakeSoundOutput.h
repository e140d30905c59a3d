#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/device/SoundOutput.h"

namespace orbisend {

// The in-memory twin of the device's sounds: records what was played and vibrated, in order,
// and reports the user's music as the test sets it.
class FakeSoundOutput final : public SoundOutput {
public:
    void play(const std::filesystem::path& file) override { events.push_back("play " + file.filename().string()); }
    void vibrate() override { events.push_back("vibrate"); }
    bool isOtherAudioPlaying() override { return otherAudioPlaying; }

    std::vector<std::string> events;
    bool otherAudioPlaying = false;
};

} // namespace orbisend

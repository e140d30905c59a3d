/*
 * Plays the event sound and vibration for each Sound value through a SoundOutput.
 * controlSoundEnable copies the sound and vibration switches from the settings into fields guarded
 * by m_mutex. playWithSound takes a snapshot of the output and switches under that lock, then
 * vibrates and plays outside it.
 */
#include "info/KPPlayer.h"

#include <array>
#include <string_view>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "platform/device/SoundOutput.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

struct EventSound {
    std::string_view file;
    bool vibrates;
};

// Indexed by the integer value of Sound, so the entries must stay in that enum's order.
constexpr std::array<EventSound, 4> eventSounds = {{
    {"connected.wav", false},
    {"disconnected.wav", true},
    {"transfer_finish.mp3", true},
    {"select.mp3", false},
}};

} // namespace

KPPlayer& KPPlayer::defaultPlayer()
{
    // The switches are read once here; a settings change reaches the shared player only through
    // another controlSoundEnable call.
    static KPPlayer* player = [] {
        auto* created = new KPPlayer(SoundOutput::systemOutput());
        created->controlSoundEnable();
        return created;
    }();
    return *player;
}

KPPlayer::KPPlayer(std::shared_ptr<SoundOutput> output, UserDefaults* defaults, std::filesystem::path resources)
    : m_output(std::move(output))
    , m_defaults(defaults)
    , m_resources(std::move(resources))
{ }

void KPPlayer::controlSoundEnable()
{
    // The settings are read before taking the lock, which then covers only the two assignments.
    const UserDefaults& defaults = m_defaults != nullptr ? *m_defaults : UserDefaults::standardUserDefaults();
    const bool sound = defaults.boolForKey(SoundKey);
    const bool vibrate = defaults.boolForKey(VibrateKey);
    std::lock_guard lock(m_mutex);
    m_soundEnable = sound;
    m_vibrateEnable = vibrate;
}

void KPPlayer::playWithSound(Sound sound)
{
    const int number = static_cast<int>(sound);
    if (number < 0 || number >= static_cast<int>(eventSounds.size())) {
        Log::write("no sound %d", number);
        return;
    }
    const EventSound& event = eventSounds[static_cast<std::size_t>(number)];
    // The copied shared_ptr keeps the output alive even if setOutput replaces it during playback.
    std::shared_ptr<SoundOutput> output;
    bool soundOn = false;
    bool vibrateOn = false;
    {
        std::lock_guard lock(m_mutex);
        output = m_output;
        soundOn = m_soundEnable;
        vibrateOn = m_vibrateEnable;
    }
    if (!output)
        return;
    // Vibration is its own switch: it happens also with the sound off or the user's music on.
    if (event.vibrates && vibrateOn)
        output->vibrate();
    if (!soundOn)
        return;
    // The event sounds never interrupt the user's music.
    if (output->isOtherAudioPlaying())
        return;
    // An empty resources path falls back to Paths::resources() at each call.
    const std::filesystem::path folder = m_resources.empty() ? Paths::resources() : m_resources;
    output->play(folder / event.file);
}

bool KPPlayer::soundEnable() const
{
    std::lock_guard lock(m_mutex);
    return m_soundEnable;
}

bool KPPlayer::vibrateEnable() const
{
    std::lock_guard lock(m_mutex);
    return m_vibrateEnable;
}

void KPPlayer::setOutput(std::shared_ptr<SoundOutput> output)
{
    std::lock_guard lock(m_mutex);
    m_output = std::move(output);
}

} // namespace orbisend

/*
 * Checks KPPlayer, which plays event sounds through a SoundOutput according to sound and vibration
 * switches read from UserDefaults. Only controlSoundEnable reads the switches, so values written
 * later have no effect until it runs again. Disconnect and transfer-end events vibrate before
 * playing, and while other audio plays the sound is dropped but vibration stays. A last test reads
 * the shipped sound files' headers to confirm their formats.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "info/KPPlayer.h"
#include "settings/SettingsKeys.h"
#include "testing/platform/device/FakeSoundOutput.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

using Events = std::vector<std::string>;

class KPPlayerTest : public testing::Test {
protected:
    // Writes both switches before constructing the player and then calls controlSoundEnable, since
    // the player reads them only there.
    std::unique_ptr<KPPlayer> playerWith(bool sound, bool vibrate)
    {
        defaults.setBool(sound, SoundKey);
        defaults.setBool(vibrate, VibrateKey);
        auto player = std::make_unique<KPPlayer>(output, &defaults, "/bundle");
        player->controlSoundEnable();
        return player;
    }

    TemporaryFolder folder;
    NotificationCenter center;
    UserDefaults defaults {folder.path() / "defaults.plist", center};
    std::shared_ptr<FakeSoundOutput> output = std::make_shared<FakeSoundOutput>();
};

TEST_F(KPPlayerTest, EventsFollowTheSwitchesAndTheUsersMusic)
{
    struct Case {
        const char* name;
        Sound sound;
        bool soundOn;
        bool vibrateOn;
        bool music;
        Events expected;
    };
    // Connected and item-selected events never vibrate; only disconnect and transfer end do. The
    // last two rows cast numbers outside the named values, and neither produces any event.
    const Case cases[] = {
        {"connected plays only a sound", Sound::Connected, true, true, false, {"play connected.wav"}},
        {"disconnect vibrates before the sound", Sound::Disconnected, true, true, false,
            {"vibrate", "play disconnected.wav"}},
        {"transfer end vibrates before the sound", Sound::TransferFinished, true, true, false,
            {"vibrate", "play transfer_finish.mp3"}},
        {"select plays only a sound", Sound::ItemSelected, true, true, false, {"play select.mp3"}},
        {"sound off, vibration on: vibrates only", Sound::Disconnected, false, true, false, {"vibrate"}},
        {"vibration off: sound only", Sound::TransferFinished, true, false, false, {"play transfer_finish.mp3"}},
        {"both off: nothing", Sound::TransferFinished, false, false, false, {}},
        {"music playing: vibrates, no sound", Sound::TransferFinished, true, true, true, {"vibrate"}},
        {"music playing: no select sound", Sound::ItemSelected, true, true, true, {}},
        {"unknown number: nothing", static_cast<Sound>(4), true, true, false, {}},
        {"negative number: nothing", static_cast<Sound>(-1), true, true, false, {}},
    };
    for (const Case& row : cases) {
        output->events.clear();
        output->otherAudioPlaying = row.music;
        // Uses a fresh player per row, because the switches are only read when it is set up.
        playerWith(row.soundOn, row.vibrateOn)->playWithSound(row.sound);
        EXPECT_EQ(output->events, row.expected) << row.name;
    }
}

TEST_F(KPPlayerTest, SwitchesChangeOnlyWhenControlSoundEnableRereadsThem)
{
    auto player = playerWith(true, true);
    // Turning sound off in the store after setup changes nothing yet; the cached switch still
    // plays.
    defaults.setBool(false, SoundKey);
    player->playWithSound(Sound::Connected);
    EXPECT_EQ(output->events, Events {"play connected.wav"});

    player->controlSoundEnable();
    output->events.clear();
    player->playWithSound(Sound::Connected);
    EXPECT_TRUE(output->events.empty());
    EXPECT_FALSE(player->soundEnable());
    EXPECT_TRUE(player->vibrateEnable());
}

TEST_F(KPPlayerTest, SoundsComeFromTheResourceFolder)
{
    // A local output that keeps the full path passed to play, to check it is the resource folder
    // joined with the file name.
    struct Recording final : SoundOutput {
        void play(const std::filesystem::path& file) override { played = file; }
        void vibrate() override { }
        bool isOtherAudioPlaying() override { return false; }
        std::filesystem::path played;
    };
    auto recording = std::make_shared<Recording>();
    defaults.setBool(true, SoundKey);
    KPPlayer player(recording, &defaults, "/bundle");
    player.controlSoundEnable();
    player.playWithSound(Sound::ItemSelected);
    EXPECT_EQ(recording->played, std::filesystem::path("/bundle/select.mp3"));
}

TEST_F(KPPlayerTest, TheSharedPlayerTakesAReplacementOutputAndReadsTheStandardStore)
{
    // Points the home at the temporary folder and resets the standard store, so the shared player
    // reads defaults written by this test.
    Paths::setHome(folder.path() / "home");
    UserDefaults::resetStandardUserDefaults();
    UserDefaults::standardUserDefaults().setBool(true, SoundKey);

    KPPlayer& shared = KPPlayer::defaultPlayer();
    EXPECT_EQ(&shared, &KPPlayer::defaultPlayer());
    // defaultPlayer returns one instance across calls; setOutput replaces its output so events
    // land in the fake.
    shared.setOutput(output);
    shared.playWithSound(Sound::ItemSelected);
    EXPECT_EQ(output->events, Events {"play select.mp3"});

    UserDefaults::standardUserDefaults().setBool(false, SoundKey);
    shared.controlSoundEnable();
    output->events.clear();
    shared.playWithSound(Sound::ItemSelected);
    EXPECT_TRUE(output->events.empty());
}

// The shipped sounds exist in the bundle under their names and are what their extensions say.
TEST(EventSoundFiles, AreInTheBundleWithTheirFormats)
{
    const std::filesystem::path resources = Paths::resources();
    // Reads the first twelve bytes of each file, enough for a WAV header whose RIFF tag is at
    // offset 0 and WAVE tag at offset 8.
    for (const char* name : {"connected.wav", "disconnected.wav", "transfer_finish.mp3", "select.mp3"}) {
        std::ifstream file(resources / name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        std::string head(12, '\0');
        file.read(head.data(), static_cast<std::streamsize>(head.size()));
        ASSERT_TRUE(file) << name;
        if (std::string_view(name).ends_with(".wav")) {
            EXPECT_EQ(head.substr(0, 4), "RIFF") << name;
            EXPECT_EQ(head.substr(8, 4), "WAVE") << name;
        } else {
            // An MP3 starts either with an ID3 tag or directly with a frame sync: a 0xFF byte
            // followed by a byte whose top three bits are set.
            const bool id3 = head.starts_with("ID3");
            const bool frameSync
                = static_cast<unsigned char>(head[0]) == 0xFF && (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;
            EXPECT_TRUE(id3 || frameSync) << name;
        }
        // More than 1000 bytes rules out files holding little more than a header.
        EXPECT_GT(std::filesystem::file_size(resources / name), 1000u) << name;
    }
}

} // namespace
} // namespace orbisend

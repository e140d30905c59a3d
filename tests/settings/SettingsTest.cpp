/*
 * Checks configDefaultSettings on a store that already holds a device name and keys outside the
 * settings. Every switch gets its first-run value, zoom and brightness get theirs, the device name
 * is removed, the other keys are kept, and the result reaches the file.
 */
#include <gtest/gtest.h>

#include "foundation/UserDefaults.h"
#include "settings/SettingsDefaults.h"
#include "settings/SettingsKeys.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

class UserDefaultsTest : public testing::Test {
protected:
    TemporaryFolder folder;
    NotificationCenter center;
    std::filesystem::path file = folder.path() / "Preferences" / "orbisend.plist";
};

TEST_F(UserDefaultsTest, FirstRunDefaultsSetTheSwitchesAndTouchNothingElse)
{
    UserDefaults defaults(file, center);
    // Keys that are not settings, including a free-form one. All of them must survive untouched.
    defaults.setBool(true, TovrinTheBest1Key);
    defaults.setInteger(4, NrLaunchesKeys);
    defaults.setBool(true, PublishMessageKey);
    defaults.setBool(true, "notice-17");
    defaults.setInteger(3, kAppiraterUseCount);
    defaults.setObject(Value("Kitchen"), DeviceNameKey);

    configDefaultSettings(defaults);

    for (const auto key : {SendMsgKey, ReceiveMsgKey, SoundKey, VibrateKey, StartupSearchKey})
        EXPECT_TRUE(defaults.boolForKey(key)) << key;
    for (const auto key : {FacebookCacheKey, EconomModeKey, AutoremoveKey}) {
        EXPECT_FALSE(defaults.boolForKey(key)) << key;
        // Switches that start off are stored as false, not left absent.
        EXPECT_FALSE(defaults.objectForKey(key).isNull()) << key;
    }
    EXPECT_FLOAT_EQ(defaults.floatForKey(MaximumZoomScaleKey), 3.0F);
    EXPECT_FLOAT_EQ(defaults.floatForKey(BrightnessKey), -1.0F);
    // The name set above is removed, not kept.
    EXPECT_TRUE(defaults.objectForKey(DeviceNameKey).isNull());

    EXPECT_TRUE(defaults.boolForKey(TovrinTheBest1Key));
    EXPECT_EQ(defaults.integerForKey(NrLaunchesKeys), 4);
    EXPECT_TRUE(defaults.boolForKey(PublishMessageKey));
    EXPECT_TRUE(defaults.boolForKey("notice-17"));
    EXPECT_EQ(defaults.integerForKey(kAppiraterUseCount), 3);

    // The defaults are on disk, not just in memory.
    UserDefaults reopened(file, center);
    // A second store on the same file sees the defaults, so they were written to disk.
    EXPECT_TRUE(reopened.boolForKey(SendMsgKey));
}

} // namespace
} // namespace orbisend

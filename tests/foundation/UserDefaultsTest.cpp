/*
 * Checks the UserDefaults store kept in a property-list file: absent keys read as neutral values,
 * every write posts one change notification with the store as sender, values survive synchronize
 * and a reopen, and a damaged file is read as empty and then rewritten. Each test builds its own
 * store over a path inside a fresh temporary folder and shares the fixture's NotificationCenter.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

class UserDefaultsTest : public testing::Test {
protected:
    TemporaryFolder folder;
    NotificationCenter center;
    // No test before the damaged-file one creates the Preferences folder, so synchronize is
    // expected to succeed even when the file's parent folder does not exist yet.
    std::filesystem::path file = folder.path() / "Preferences" / "orbisend.plist";
};

TEST_F(UserDefaultsTest, AbsentKeysReadAsNeutralValues)
{
    UserDefaults defaults(file, center);
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_EQ(defaults.floatForKey("missing"), 0.0F);
    EXPECT_EQ(defaults.doubleForKey("missing"), 0.0);
    EXPECT_FALSE(defaults.stringForKey("missing").has_value());
    EXPECT_TRUE(defaults.objectForKey("missing").isNull());
}

TEST_F(UserDefaultsTest, EveryWritePostsTheChangeNotificationOnTheWritingThread)
{
    UserDefaults defaults(file, center);
    int changes = 0;
    // The observer runs inside each setter's call: changes is checked right after the writes, with
    // no loop run in between, and that is how the test holds delivery to the writing thread.
    center.addObserver(std::string(NSUserDefaultsDidChangeNotification), [&](const Notification& note) {
        ++changes;
        EXPECT_EQ(note.sender, &defaults);
    });
    defaults.setBool(true, "a");
    defaults.setInteger(7, "b");
    defaults.setFloat(1.5F, "c");
    defaults.setDouble(2.5, "d");
    defaults.setObject(Value("text"), "e");
    // Removing a key counts as a write too, so six calls give six notifications.
    defaults.removeObjectForKey("a");
    EXPECT_EQ(changes, 6);
}

TEST_F(UserDefaultsTest, SynchronizeKeepsValuesAcrossRestarts)
{
    {
        UserDefaults defaults(file, center);
        defaults.setBool(true, "SendMsgKey");
        defaults.setInteger(-1, "NrLaunchesKeys");
        defaults.setFloat(3.0F, "MaximumZoomScaleKey");
        defaults.setObject(Value("Kitchen"), "DeviceNameKey");
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reopened(file, center);
    EXPECT_TRUE(reopened.boolForKey("SendMsgKey"));
    EXPECT_EQ(reopened.integerForKey("NrLaunchesKeys"), -1);
    EXPECT_FLOAT_EQ(reopened.floatForKey("MaximumZoomScaleKey"), 3.0F);
    EXPECT_EQ(reopened.stringForKey("DeviceNameKey"), "Kitchen");
}

TEST_F(UserDefaultsTest, DamagedFileIsLoggedReadAsEmptyAndRepairedByTheNextSynchronize)
{
    // Builds 100000 dict openings that are never closed, about 1.8 million characters; like the
    // other cases it must give an empty store and a logged message.
    std::string deep = "<plist>";
    for (int level = 0; level < 100000; ++level)
        deep += "<dict><key>k</key>";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SoundKey</key><tr"},
        {"not xml", "\x89PNG garbage"},
        {"wrong root", "<plist><array><string>x</string></array></plist>"},
        {"nested 100000 deep", deep},
    };
    for (const auto& testCase : cases) {
        std::filesystem::create_directories(file.parent_path());
        // The truncating rewrite replaces what the previous case's synchronize left, so each case
        // starts from its own damaged content.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << testCase.content;
        // Collects log output while the store opens, so the test can look for the message naming
        // the settings file.
        LogCapture log;
        UserDefaults defaults(file, center);
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << testCase.name;
        EXPECT_TRUE(log.contains("settings file")) << testCase.name;
        defaults.setBool(true, "SoundKey");
        ASSERT_TRUE(defaults.synchronize()) << testCase.name;
        // Reads the file back without UserDefaults, to show that synchronize replaced the damaged
        // bytes with a readable property list holding the new key.
        const Result<Value> repaired = PropertyList::read(file);
        ASSERT_TRUE(repaired.ok()) << testCase.name;
        EXPECT_TRUE((*repaired)["SoundKey"].toBool()) << testCase.name;
    }
}

} // namespace
} // namespace orbisend

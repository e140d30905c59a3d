// The user's Pictures folder as xdg-user-dir names it, and the base folders' defaults; the
// environment is the test's own, never the real user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/DesktopFolders.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// Points HOME and XDG_CONFIG_HOME into a temporary folder for each test, then puts all four
// variables back as they were.
class DesktopFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values are saved before any change so TearDown can restore them; a variable that was
        // unset is left unset.
        for (const char* name : variables) {
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
        }
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
        // The config folder must exist before writeUserDirs can create user-dirs.dirs in it.
        std::filesystem::create_directories(folder.path() / "config");
    }
    void TearDown() override
    {
        // Every variable is unset first, so one that a test set but that had no value before does
        // not survive the test.
        for (const char* name : variables)
            ::unsetenv(name);
        for (const auto& [name, value] : saved)
            ::setenv(name, value.c_str(), 1);
    }
    std::filesystem::path home() const { return folder.path() / "home"; }
    void writeUserDirs(const std::string& text) const
    {
        std::ofstream(folder.path() / "config" / "user-dirs.dirs") << text;
    }

    static constexpr const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    std::vector<std::pair<const char*, std::string>> saved;
    TemporaryFolder folder;
};

TEST_F(DesktopFoldersTest, PicturesFolderFollowsUserDirsWithItsFallbacks)
{
    const struct {
        const char* name;
        const char* file; // nullptr: no file
        std::string expected;
    } rows[] = {
        {"under the home", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "home/Bilder"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
        {"escaped quote", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "home/My \"Pics\""},
        {"last one wins", "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "home/B"},
        {"comments and others", "# XDG_PICTURES_DIR=\"$HOME/No\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", "home/Pictures"},
        {"switched off (the home itself)", "XDG_PICTURES_DIR=\"$HOME/\"\n", "home/Pictures"},
        {"relative is not a folder", "XDG_PICTURES_DIR=\"Pics\"\n", "home/Pictures"},
        {"unquoted", "XDG_PICTURES_DIR=$HOME/Pics\n", "home/Pictures"},
        {"no file", nullptr, "home/Pictures"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removed at the start of each row so an earlier row's file cannot leak into the next; the
        // no-file row depends on this.
        std::filesystem::remove(folder.path() / "config" / "user-dirs.dirs");
        if (row.file != nullptr)
            writeUserDirs(row.file);
        // Relative expectations lie under the temporary folder, e.g. home/Bilder becomes the
        // folder path plus home/Bilder; absolute ones are used as given.
        const std::filesystem::path expected
            = row.expected.front() == '/' ? std::filesystem::path(row.expected) : folder.path() / row.expected;
        EXPECT_EQ(DesktopFolders::userDirectory("PICTURES", "Pictures"), expected);
    }
}

TEST_F(DesktopFoldersTest, BaseFoldersTakeAbsoluteVariablesElseTheirDefaults)
{
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
    // XDG_DATA_HOME is relative, so it is ignored and the default under HOME is used.
    EXPECT_EQ(DesktopFolders::dataHome(), home() / ".local/share");
    EXPECT_EQ(DesktopFolders::cacheHome(), folder.path() / "cache");
    EXPECT_EQ(DesktopFolders::configHome(), folder.path() / "config");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    // With the variable unset, the cache falls back to .cache under HOME.
    EXPECT_EQ(DesktopFolders::cacheHome(), home() / ".cache");
}

} // namespace
} // namespace orbisend

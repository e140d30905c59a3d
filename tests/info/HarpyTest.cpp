/*
 * Checks the update checker: how versions compare, how the store lookup reply yields a version,
 * when an update is offered and what the offer opens, and how installed release metadata is used
 * when no store is given. Tests drive Harpy either through a fake loader and a manual run loop
 * drained with runUntilIdle, or through real URL loading against a local fixture server on a Qt
 * loop, waiting for the offer. The recording presenter joins each dialog's texts with " | " into
 * one string and keeps the update callback so a test can press Update.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "info/Harpy.h"
#include "platform/qt/QtRunLoop.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "testing/platform/net/FakeURLLoader.h"
#include "tests/support/FixtureHttpServer.h"
#include "tests/support/QtWait.h"

namespace orbisend {
namespace {

struct RecordingUpdatePresenter final : HarpyPresenter {
    void showUpdateOffer(const std::string& body, const std::string& cancelTitle, const std::string& updateTitle,
        std::function<void()> update) override
    {
        offers.push_back(body + " | " + cancelTitle + " | " + updateTitle);
        // Only the latest callback is kept.
        this->update = std::move(update);
    }
    void showInstalledUpdate(const std::string& body, const std::string& okTitle) override
    {
        installed.push_back(body + " | " + okTitle);
    }
    std::vector<std::string> offers;
    std::vector<std::string> installed;
    std::function<void()> update;
};

// Wraps text as the byte data the lookup parser takes.
Data text(std::string_view body) { return Data(body.begin(), body.end()); }

TEST(HarpyTest, VersionComparison)
{
    struct Case {
        const char* left;
        const char* right;
        int order;
    };
    // Versions compare part by part as numbers, so 1.10 is after 1.9. Missing parts count as zero,
    // so 1.2 equals 1.2.0 and the empty string equals 0. A trailing letter, as in 1.0b, is
    // ignored, and a part too large for a fixed-width integer still compares as greater.
    const Case cases[] = {
        {"1.9", "1.10", -1},
        {"1.10", "1.9", 1},
        {"1.2", "1.2", 0},
        {"1.2", "1.2.0", 0},
        {"1.2", "1.2.1", -1},
        {"2", "1.99", 1},
        {"0.1.0", "0.1.0", 0},
        {"1.0b", "1.0", 0},
        {"", "0", 0},
        {"99999999999999999999", "1", 1},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Harpy::compareVersions(row.left, row.right), row.order) << row.left << " against " << row.right;
}

TEST(HarpyTest, TheLookupReplyGivesTheFirstVersion)
{
    struct Case {
        const char* reply;
        std::optional<std::string> version;
    };
    // Only the first result's version is read, and only when it is a string; a numeric version, an
    // empty list or a reply that is not an object gives nothing.
    const Case cases[] = {
        {R"({"resultCount":1,"results":[{"version":"1.10"}]})", "1.10"},
        {R"({"results":[{"version":"2.0"},{"version":"3.0"}]})", "2.0"},
        {R"({"results":[]})", std::nullopt},
        {R"({"results":[{"name":"no version"}]})", std::nullopt},
        {R"({"results":[{"version":110}]})", std::nullopt},
        {R"("just text")", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Harpy::storeVersionFromLookup(text(row.reply)), row.version) << row.reply;
}

TEST(HarpyTest, OnlyANewerStoreVersionIsOffered)
{
    struct Case {
        const char* bundle;
        const char* reply;
        bool offered;
    };
    // An offer needs a store version strictly newer than the bundle's; an equal or newer bundle,
    // no results or an empty body gives none.
    const Case cases[] = {
        {"1.9", R"({"results":[{"version":"1.10"}]})", true},
        {"1.10", R"({"results":[{"version":"1.10"}]})", false},
        {"1.11", R"({"results":[{"version":"1.10"}]})", false},
        {"1.9", R"({"results":[]})", false},
        {"1.9", "", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.reply);
        // Each row gets its own loop and loader, so answers and queued work do not mix between
        // rows.
        ManualRunLoop loop;
        ScopedMainRunLoop installed(loop);
        FakeURLLoader loader(loop);
        // The lookup address is the store base plus the lookup path with the app id, as the key of
        // the fake answer shows.
        loader.setAnswer("http://store.test/lookup?id=418226350", FakeURLLoader::Answer::ok(row.reply));
        auto presenter = std::make_shared<RecordingUpdatePresenter>();
        // No opener is passed; this test only counts offers.
        Harpy::checkVersion({&loader, nullptr, presenter, "http://store.test", row.bundle, "Orbisend"});
        loop.runUntilIdle();
        EXPECT_EQ(presenter->offers.size(), row.offered ? 1u : 0u);
    }
}

// The whole check against a store stand-in on 127.0.0.1, through the real URL loading.
TEST(HarpyTest, TheOfferFromALocalStoreOpensItsPage)
{
    // Real loading needs the Qt loop; waitUntil spins it until the offer arrives or the wait gives
    // up.
    QtRunLoop loop;
    ScopedMainRunLoop installed(loop);
    FixtureHttpServer store;
    store.setBody("/lookup?id=418226350", R"({"resultCount":1,"results":[{"version":"1.10"}]})");
    auto presenter = std::make_shared<RecordingUpdatePresenter>();
    FakeURLOpener opener;
    // No loader is passed, so real URL loading reaches the fixture server.
    Harpy::checkVersion({nullptr, &opener, presenter, store.url(), "1.9", "Orbisend"});
    ASSERT_TRUE(waitUntil([&] { return !presenter->offers.empty(); }));
    EXPECT_EQ(presenter->offers[0],
        "A new version of Orbisend is available. Please update to version 1.10 now. | Not now | Update");
    // Pressing Update opens the app page built from the store base and the app id.
    presenter->update();
    EXPECT_EQ(opener.opened, std::vector<std::string> {store.url("/app/id418226350")});
}

// Without a store the release list of the installed metadata says whether a newer version is
// already installed (the package manager updated it while this one ran).
TEST(HarpyTest, WithoutAStoreTheInstalledReleaseListAsksForARestart)
{
    // Versions are read whether version comes before or after date and with either quote style.
    // The newest is chosen by version comparison, not by position, so 1.10 wins over 1.2.
    const char* metadata = R"(<component type="desktop-application">
  <releases>
    <release version="1.2" date="2025-03-01"/>
    <release version='1.10' date="2025-06-01">
      <description><p>Faster.</p></description>
    </release>
    <release date="2024-01-01" version="0.9"/>
  </releases>
</component>)";
    EXPECT_EQ(Harpy::newestReleaseInMetadata(metadata), "1.10");
    EXPECT_EQ(Harpy::newestReleaseInMetadata("<releases></releases>"), std::nullopt);
    // A value with no closing quote gives nothing.
    EXPECT_EQ(Harpy::newestReleaseInMetadata("<release version=\"3"), std::nullopt) << "cut short";

    // checkVersion reads the metadata from a path, so it is written to a file and removed at the
    // end.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "orbisend-harpy-metainfo.xml";
    {
        std::ofstream out(file);
        out << metadata;
    }
    struct Case {
        const char* bundle;
        bool told;
    };
    // Only a bundle older than the newest installed release, 1.10, is told to restart. Without a
    // store, no update offer is made in any row.
    for (const Case row : {Case {"1.9", true}, Case {"1.10", false}, Case {"2.0", false}}) {
        auto presenter = std::make_shared<RecordingUpdatePresenter>();
        Harpy::Services services;
        services.presenter = presenter;
        services.installedMetadata = file;
        services.bundleVersion = row.bundle;
        services.bundleName = "Orbisend";
        Harpy::checkVersion(services);
        EXPECT_EQ(presenter->installed.size(), row.told ? 1u : 0u) << row.bundle;
        EXPECT_TRUE(presenter->offers.empty());
        if (row.told) {
            EXPECT_EQ(presenter->installed.front(),
                "Version 1.10 of Orbisend is installed. Restart Orbisend to use it. | Ok");
        }
    }
    std::filesystem::remove(file);
}

} // namespace
} // namespace orbisend

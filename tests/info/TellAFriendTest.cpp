/*
 * Tests iTellAFriend in two layers. valueForKey reads one value out of a lookup reply up to the
 * comma that ends it. The lookup itself runs against a local HTTP test server through the real URL
 * loader. Each launch builds a new iTellAFriend for a version, sets the store ID to start the
 * lookup and waits for it to end. Results are kept in the defaults under the store ID and version,
 * so a second launch of the same version reads them instead of asking again.
 */
#include <gtest/gtest.h>

#include <optional>

#include "foundation/Files.h"
#include "foundation/UserDefaults.h"
#include "info/AppStore.h"
#include "info/iTellAFriend.h"
#include "platform/net/URLLoader.h"
#include "settings/SettingsKeys.h"
#include "testing/platform/device/FakeMailComposer.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "tests/net/TestHttpServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// A value is found only when a comma follows it. Quoted commas belong to the value, but in an
// unclosed string the first comma ends it.
TEST(LookupValueScannerTest, ReadsTheValueUpToItsComma)
{
    const struct {
        const char* name;
        std::string reply;
        const char* key;
        std::optional<std::string> value;
    } rows[] = {
        {"plain", R"({"sellerName":"Tovrin", "x":1})", "sellerName", "Tovrin"},
        {"number", R"({"trackId": 418226350 , "x":1})", "trackId", "418226350"},
        {"comma inside the quotes", R"({"primaryGenreName":"Photo, Video, Art", "x":1})", "primaryGenreName",
            "Photo, Video, Art"},
        {"a quote never closed stops at its comma", R"({"a":"one, two})", "a", "one"},
        {"escapes", R"({"a":"x\/y \"q\" \\n\tz\f", "b":1})", "a", "x/y \"q\" \\n\tz"},
        {"unicode and a surrogate pair", R"({"a":"\u0026 \uD83D\uDE00 \uDE00", "b":1})", "a",
            "& \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {"first occurrence wins", R"({"a":"1", "a":"2", "b":1})", "a", "1"},
        {"missing key", R"({"b":"1", "c":2})", "a", std::nullopt},
        {"no comma after the last value", R"({"b":1, "a":"1"})", "a", std::nullopt},
        {"no colon", R"("a")", "a", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(iTellAFriend::valueForKey(row.key, row.reply), row.value) << row.name;
}

// The store lookup against a lookup service on 127.0.0.1, through the real loader.
class TellAFriendLookupTest : public testing::Test {
protected:
    TellAFriendLookupTest()
    {
        // The fixture reply is read with a 64 KiB cap and served at /lookup, and the store server
        // setting gets the server's base address.
        const Result<Data> fixture = readFile(std::filesystem::path(ORBISEND_INFO_FIXTURES) / "lookup.json", 1u << 16);
        EXPECT_TRUE(fixture);
        server.serve("/lookup", std::string(fixture->begin(), fixture->end()));
        defaults.setObject(Value(server.url("")), AppStoreServerKey);
    }

    // A launch of the given version: true when it asked the store.
    bool launch(const std::string& version)
    {
        // Counts requests before the launch, so the return value says whether this launch reached
        // the server.
        const std::size_t asked = server.requests().size();
        tellAFriend.emplace(iTellAFriend::Services {nullptr, loader.get(), &defaults, &opener, &mail},
            iTellAFriend::Bundle {version, "7", "DE"});
        tellAFriend->setAppStoreID(418226350);
        // Waits for the lookup to end, whether it ran or was skipped, before comparing request
        // counts.
        EXPECT_TRUE(waitUntil([&] { return !tellAFriend->lookupRunning(); }));
        return server.requests().size() > asked;
    }

    // (none) marks an absent key, keeping it apart from an empty stored string.
    std::string stored(std::string_view key) const { return defaults.stringForKey(key).value_or("(none)"); }

    TestHttpServer server;
    std::shared_ptr<URLLoader> loader = makeSystemURLLoader();
    TemporaryFolder folder;
    NotificationCenter center;
    UserDefaults defaults {folder.path() / "defaults.plist", center};
    FakeURLOpener opener;
    FakeMailComposer mail;
    std::optional<iTellAFriend> tellAFriend;
};

TEST_F(TellAFriendLookupTest, OneLookupPerVersionKeptInTheSettingsStore)
{
    EXPECT_TRUE(launch("1.0"));
    EXPECT_NE(server.requests().back().find("GET /lookup?country=DE&id=418226350 "), std::string::npos);
    EXPECT_EQ(tellAFriend->applicationGenreName(), "Photo, Video");
    EXPECT_EQ(tellAFriend->applicationSellerName(), "Tovrin & Friends");
    EXPECT_EQ(tellAFriend->appStoreIconImage(), "http://127.0.0.1/icons/orbisend100.png");
    // The name is the program's own, set before the lookup.
    EXPECT_EQ(tellAFriend->applicationName(), "Orbisend");
    // The cache key joins the store ID and version with a hyphen. The application name is not
    // stored because it is the program's own.
    EXPECT_EQ(stored(iTellAFriendAppKey), "418226350-1.0");
    EXPECT_EQ(stored(iTellAFriendAppGenreNameKey), "Photo, Video");
    EXPECT_EQ(stored(iTellAFriendAppNameKey), "(none)");

    // Another launch of the same version reads the store, even when what it holds differs.
    defaults.setObject(Value(std::string("Kept")), iTellAFriendAppGenreNameKey);
    EXPECT_FALSE(launch("1.0"));
    EXPECT_EQ(tellAFriend->applicationGenreName(), "Kept");
    EXPECT_EQ(tellAFriend->applicationSellerName(), "Tovrin & Friends");

    // A new version looks again and replaces what the old one found.
    EXPECT_TRUE(launch("1.1"));
    EXPECT_EQ(tellAFriend->applicationGenreName(), "Photo, Video");
    EXPECT_EQ(stored(iTellAFriendAppKey), "418226350-1.1");
    EXPECT_NE(tellAFriend->messageBody().find("Category: Photo, Video"), std::string::npos);
}

TEST_F(TellAFriendLookupTest, AFailedLookupLeavesTheMailWithWhatIsKnownAndTriesAgain)
{
    // An unserved path makes the lookup fail: nothing is cached, the genre stays empty and the
    // mail body leaves out the category line.
    defaults.setObject(Value(server.url("/nowhere")), AppStoreServerKey);
    EXPECT_TRUE(launch("1.0"));
    EXPECT_EQ(stored(iTellAFriendAppKey), "(none)");
    EXPECT_EQ(tellAFriend->applicationGenreName(), "");
    const MailComposer::Message message = tellAFriend->tellAFriendController();
    EXPECT_EQ(message.subject, "Check out Orbisend");
    EXPECT_EQ(message.body.find("Category"), std::string::npos);

    // Since nothing was cached, the same version asks the server again.
    EXPECT_TRUE(launch("1.0"));
}

TEST_F(TellAFriendLookupTest, NoStoreConfiguredNoLookup)
{
    // Without a store server no request is made and no cache key is written.
    defaults.removeObjectForKey(AppStoreServerKey);
    EXPECT_FALSE(launch("1.0"));
    EXPECT_EQ(stored(iTellAFriendAppKey), "(none)");
    // Rating leads to the product's page in the software centre; there is no gift page, and the
    // shares carry no link.
    EXPECT_TRUE(tellAFriend->rateThisApp());
    EXPECT_EQ(opener.opened, (std::vector<std::string> {"appstream://org.orbisend.Orbisend"}));
    EXPECT_FALSE(tellAFriend->hasStore());
    EXPECT_FALSE(tellAFriend->giftThisApp());
    EXPECT_EQ(tellAFriend->shareLinkURL(), "");
    EXPECT_NE(tellAFriend->messageBody().find("appstream://org.orbisend.Orbisend"), std::string::npos);
    // Nothing on the desktop opens it: the caller is told.
    opener.canOpen = false;
    EXPECT_FALSE(tellAFriend->rateThisApp());
}

} // namespace
} // namespace orbisend

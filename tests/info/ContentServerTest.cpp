/*
 * Checks how a configured content-server value becomes a base address, and which source wins when
 * both the command line and the settings store give one. normalise trims the text, accepts only
 * http and https, drops trailing slashes and rejects user info, spaces and queries; hostName reads
 * the host back out of a normalised base.
 */
#include <gtest/gtest.h>

#include "foundation/UserDefaults.h"
#include "info/ContentServer.h"
#include "settings/SettingsKeys.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

TEST(ContentServer, ConfiguredTextBecomesABaseAddressOrNothing)
{
    struct Case {
        const char* configured;
        const char* base;
        const char* host;
    };
    // Rejected input gives no base, shown here as empty. A bare host gains http, the scheme is
    // lower-cased while the host keeps its case, and hostName strips the brackets from an IPv6
    // host.
    const Case cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"notices.example.org", "http://notices.example.org", "notices.example.org"},
        {" http://127.0.0.1:8080/ ", "http://127.0.0.1:8080", "127.0.0.1"},
        {"HTTPS://Example.org/orbisend//", "https://Example.org/orbisend", "Example.org"},
        {"http://[::1]:8000", "http://[::1]:8000", "::1"},
        {"ftp://example.org", "", ""},
        {"file:///srv/notices", "", ""},
        {"http://", "", ""},
        {"http://user@example.org", "", ""},
        {"http://example.org/a b", "", ""},
        {"http://example.org/?q=1", "", ""},
    };
    for (const Case& row : cases) {
        const std::string base = ContentServer::normalise(row.configured).value_or("");
        EXPECT_EQ(base, row.base) << row.configured;
        EXPECT_EQ(ContentServer::hostName(base), row.host) << row.configured;
    }
}

TEST(ContentServer, TheCommandLineWinsOverTheSettingsValue)
{
    TemporaryFolder folder;
    NotificationCenter center;
    UserDefaults defaults(folder.path() / "defaults.plist", center);
    // With nothing configured, the base and every path address are empty.
    EXPECT_EQ(ContentServer::baseAddress(defaults), "");
    EXPECT_EQ(ContentServer::urlForPath("/418226350video.txt", defaults), "");

    defaults.setObject(Value("content.example.org"), ContentServerKey);
    EXPECT_EQ(ContentServer::urlForPath("/importingtutorial.txt", defaults),
        "http://content.example.org/importingtutorial.txt");

    // The command-line address is static state. It overrides the setting, and setting it back to
    // empty falls back to the stored value for later tests.
    ContentServer::setCommandLineAddress("http://127.0.0.1:9000");
    EXPECT_EQ(ContentServer::baseAddress(defaults), "http://127.0.0.1:9000");
    ContentServer::setCommandLineAddress("");
    EXPECT_EQ(ContentServer::baseAddress(defaults), "http://content.example.org");
}

} // namespace
} // namespace orbisend

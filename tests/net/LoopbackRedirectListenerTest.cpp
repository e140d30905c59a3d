#include <gtest/gtest.h>

#include "platform/net/LoopbackRedirectListener.h"
#include "platform/net/URLLoader.h"
#include "tests/support/QtWait.h"

namespace orbisend {
namespace {

TEST(LoopbackRedirectListener, RequestTargetsOfGetRequestsOnly)
{
    struct Case {
        const char* head;
        std::optional<std::string> target;
    };
    // Only the path target of a complete GET request line is returned. Absolute URLs, spaces or
    // control bytes in the target, a head cut off before the version and an empty head all give
    // nothing.
    const Case cases[] = {
        {"GET /login?code=a&state=b HTTP/1.1\r\nHost: x\r\n", "/login?code=a&state=b"},
        {"GET / HTTP/1.0\r\n", "/"},
        {"POST /login HTTP/1.1\r\n", std::nullopt},
        {"GET http://evil/ HTTP/1.1\r\n", std::nullopt},
        {"GET /a b HTTP/1.1\r\n", std::nullopt},
        {"GET /a\x01 HTTP/1.1\r\n", std::nullopt},
        {"GET /a", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(LoopbackRedirectListener::requestTarget(row.head), row.target) << row.head;
}

// The browser's redirect reaches the handler once; other paths and repeats get answers but no
// second login.
TEST(LoopbackRedirectListener, HandsTheFirstRedirectToTheHandlerOnce)
{
    auto listener = makeLoopbackRedirectListener();
    std::vector<std::string> received;
    const Result<std::string> address
        = listener->listen("/done", "<p>thanks</p>", [&](const std::string& url) { received.push_back(url); });
    ASSERT_TRUE(address) << address.error();
    ASSERT_TRUE(address->starts_with("http://127.0.0.1:"));

    auto loader = makeSystemURLLoader();
    // Sends one GET and waits for its answer, returning status 0 and an empty body if none
    // arrives.
    const auto get = [&](const std::string& url) {
        std::optional<std::pair<int, std::string>> answer;
        loader->sendAsynchronousRequest(
            URLRequest::requestWithURL(url), [&](const URLResponse& response, const Data& data, const URLError*) {
                answer = std::pair {response.statusCode, std::string(data.begin(), data.end())};
            });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::pair {0, std::string()});
    };
    // Dropping the last five characters removes /done, leaving the listener's base address.
    const std::string base = address->substr(0, address->size() - 5);
    EXPECT_EQ(get(base + "/favicon.ico").first, 404);
    EXPECT_EQ(get(*address + "?code=1&state=s"), (std::pair<int, std::string> {200, "<p>thanks</p>"}));
    // A repeated redirect still gets 200, but the handler sees only the first URL.
    EXPECT_EQ(get(*address + "?code=2&state=s").first, 200);
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string> {*address + "?code=1&state=s"});
    listener->close();
}

} // namespace
} // namespace orbisend

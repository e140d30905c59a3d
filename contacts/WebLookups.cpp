/*
 * Sends two lookups to configurable web services: one turns free-text address into
 * "latitude,longitude", the other turns a long link into a short one. It also reads the hosts to
 * use from the settings. Each public lookup checks its host with baseOf, builds the request
 * address with the text percent-escaped, and hands it to ask. ask sends the request through the
 * URLLoader and passes the body to a per-service parser. Every failure reaches the completion as
 * an empty string: a bad host, blank text, transport error, non-200 status, oversized body or
 * unreadable answer.
 */
#include "contacts/WebLookups.h"

#include <algorithm>
#include <charconv>

#include "contacts/StringAdditions.h"
#include "foundation/AsciiText.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "platform/net/URLLoader.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

// Both services answer in a line or two; anything much larger is not an answer of theirs.
constexpr std::size_t maximumAnswerBytes = 64u << 10;
// Upper bound on an accepted short address; a longer answer is dropped as not being one.
constexpr std::size_t maximumShortURLBytes = 2048;
// Seconds before a request gives up, passed to each request as its timeout.
constexpr double lookupTimeout = 15;

std::string baseOf(std::string_view host)
{
    std::string base = trim(host);
    if (!startsWithIgnoringCase(base, "http://") && !startsWithIgnoringCase(base, "https://"))
        return {};
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

void ask(URLLoader& loader, const std::string& url, LookupCompletion completion,
    std::function<std::string(std::string_view body)> understand)
{
    loader.sendAsynchronousRequest(
        URLRequest::requestWithURL(url, URLRequestCachePolicy::UseProtocolCachePolicy, lookupTimeout),
        [completion = std::move(completion), understand = std::move(understand), url](
            const URLResponse& response, const Data& data, const URLError* error) {
            // Any of the three empties the answer; the size check keeps a large body away from the
            // parser.
            if (error != nullptr || response.statusCode != 200 || data.size() > maximumAnswerBytes) {
                Log::write("lookup %s failed: %s", url.c_str(),
                    error != nullptr ? error->message.c_str()
                                     : ("status " + std::to_string(response.statusCode)).c_str());
                completion({});
                return;
            }
            // The parser sees the received bytes through a view, for the length of the call only.
            completion(understand(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
        });
}

// A coordinate as text, from a JSON string or number; empty when it is neither a number.
std::string coordinate(const Value& value)
{
    // A string coordinate is kept, trimmed, only when the whole trimmed text parses as a double:
    // "52.52" stays, "52.5x" and "" give "".
    if (const std::string* text = value.asString()) {
        double parsed = 0;
        const std::string trimmed = trim(*text);
        const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), parsed);
        return error == std::errc() && end == trimmed.data() + trimmed.size() ? trimmed : std::string();
    }
    // to_chars writes the shortest form that reads back as the same number; 32 characters hold any
    // double or 64-bit integer, and a failed write still yields "".
    char text[32];
    std::to_chars_result written {};
    if (const double* number = value.asDouble())
        written = std::to_chars(std::begin(text), std::end(text), *number);
    else if (const std::int64_t* whole = value.asInteger())
        written = std::to_chars(std::begin(text), std::end(text), *whole);
    else
        return {};
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string();
}

} // namespace

ContactServiceHosts ContactServiceHosts::fromSettings(const UserDefaults& settings)
{
    ContactServiceHosts hosts;
    // An empty map setting counts as unset and leaves the default mapSearch in place; the other
    // two hosts are taken as stored, "" when missing.
    if (const std::optional<std::string> map = settings.stringForKey(MapSearchHostKey); map && !map->empty())
        hosts.mapSearch = *map;
    hosts.geocoding = settings.stringForKey(GeocodingHostKey).value_or("");
    hosts.linkShortening = settings.stringForKey(ShortURLHostKey).value_or("");
    return hosts;
}

void reverseGeocode(URLLoader& loader, std::string_view host, std::string_view text, LookupCompletion completion)
{
    const std::string base = baseOf(host);
    // Blank text is refused before any request is sent, with the same empty answer as a failure.
    if (base.empty() || trim(text).empty()) {
        completion({});
        return;
    }
    ask(loader, base + "/search?format=json&limit=1&q=" + urlEncodeCopy(text), std::move(completion),
        [](std::string_view body) -> std::string {
            const Result<Value> parsed = Json::parse(body);
            const Value::Array* places = parsed ? parsed->asArray() : nullptr;
            if (places == nullptr || places->empty())
                return {};
            const std::string latitude = coordinate(places->front()["lat"]);
            const std::string longitude = coordinate(places->front()["lon"]);
            // Both coordinates are needed: {"lat":"52.52","lon":13.4} gives "52.52,13.4", while a
            // place missing "lon" gives "" rather than half a position.
            return latitude.empty() || longitude.empty() ? std::string() : latitude + "," + longitude;
        });
}

void shortURL(URLLoader& loader, std::string_view host, std::string_view text, LookupCompletion completion)
{
    const std::string base = baseOf(host);
    if (base.empty() || trim(text).empty()) {
        completion({});
        return;
    }
    ask(loader, base + "/api.php?longurl=" + urlEncodeCopy(text), std::move(completion),
        [](std::string_view body) -> std::string {
            const std::string answer = trim(body);
            const bool web = startsWithIgnoringCase(answer, "http://") || startsWithIgnoringCase(answer, "https://");
            // Any byte at or below 0x20 inside the trimmed answer means it is not one address, so
            // it is refused. Such bytes are spaces, tabs, line ends and control characters.
            const bool plain = std::none_of(answer.begin(), answer.end(),
                [](char character) { return static_cast<unsigned char>(character) <= 0x20; });
            return web && plain && answer.size() <= maximumShortURLBytes ? answer : std::string();
        });
}

} // namespace orbisend

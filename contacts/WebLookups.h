#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orbisend {

class URLLoader;
class UserDefaults;

// Where the contacts helpers' outside services live, each the scheme and host of its server.
// Configuration, not code: the settings "MapSearchHostKey", "GeocodingHostKey" and
// "ShortURLHostKey". An empty host turns its helper off (an address row then opens nothing).
struct ContactServiceHosts {
    std::string mapSearch;
    std::string geocoding;
    std::string linkShortening;

    static ContactServiceHosts fromSettings(const UserDefaults& settings);
};

// Answers arrive once, on the main run loop; "" when the host is empty, the service cannot be
// reached or its answer is not understood.
using LookupCompletion = std::function<void(const std::string& answer)>;

// Looks text up at "<host>/search?format=json&limit=1&q=<text>" and answers the first place's
// latitude and longitude joined by "," ("52.52,13.40"). The answer is a JSON array of places with
// "lat" and "lon" (text or numbers).
void reverseGeocode(URLLoader& loader, std::string_view host, std::string_view text, LookupCompletion completion);
// Asks "<host>/api.php?longurl=<text>" for a short address; the answer body is that address, an
// http(s) address without blanks of at most 2,048 bytes.
void shortURL(URLLoader& loader, std::string_view host, std::string_view text, LookupCompletion completion);

} // namespace orbisend

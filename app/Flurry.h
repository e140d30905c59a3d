#pragma once

#include <string>

namespace orbisend {

// Usage analytics. Sessions are started at launch; nothing is reported anywhere yet, and the
// service stays off until the user's consent and a destination exist.
class Flurry {
public:
    static void startSession(const std::string& apiKey);
};

} // namespace orbisend

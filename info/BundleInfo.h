#pragma once

#include <string>

namespace orbisend {

// What the app's bundle says of itself: the version both the rating prompt and the update check
// compare, and the name the update offer shows.
class BundleInfo {
public:
    static std::string version();
    static std::string name();
};

} // namespace orbisend

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "social/FBConfiguration.h"

namespace orbisend {

class LoopbackRedirectListener;
class NotificationCenter;
class RunLoop;
class URLLoader;

// What the social client works with; the window, the command line and the tests each wire
// their own.
struct FBSessionServices {
    RunLoop& loop;
    URLLoader& loader;
    NotificationCenter& center;
    FBConfiguration configuration;
    // The cached login ("FBTokenCache.json" in the Library folder).
    std::filesystem::path tokenFile;
    std::function<std::unique_ptr<LoopbackRedirectListener>()> makeListener;
    // Shows the login page to the user: the system browser; the command line also prints it.
    std::function<void(const std::string& url)> presentLogin;
    // Seconds since 1970, for token lifetimes.
    std::function<double()> now;
    // A login the user neither finishes nor cancels ends after this many seconds.
    double loginTimeout = 300.0;

    // The shared services: the main loop, the shared URL loader and opener, the default centre,
    // the configuration as it is now and the home's Library folder.
    static std::shared_ptr<const FBSessionServices> makeDefault();
};

} // namespace orbisend

/*
 * Builds the services a session uses when none are given: the process-wide run loop, URL loader,
 * notification centre and URL opener, with the configuration copied as it is at the time of the
 * call.
 */
#include "social/FBSessionServices.h"

#include <chrono>

#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "platform/device/URLOpener.h"
#include "platform/net/LoopbackRedirectListener.h"
#include "platform/net/URLLoader.h"
#include "social/FBTokenCache.h"

namespace orbisend {

std::shared_ptr<const FBSessionServices> FBSessionServices::makeDefault()
{
    // The clock turns the system clock's time since its epoch into fractional seconds, the unit
    // that token expiration dates use.
    return std::make_shared<const FBSessionServices>(FBSessionServices {RunLoop::main(), URLLoader::sharedLoader(),
        NotificationCenter::defaultCenter(), FBConfiguration::current(), Paths::library() / FBTokenCache::fileName,
        [] { return makeLoopbackRedirectListener(); },
        [](const std::string& url) { URLOpener::sharedOpener().openURL(url); },
        [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }});
}

} // namespace orbisend

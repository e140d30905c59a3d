#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace orbisend {

// Receives a login's redirect from the browser the way native apps do on a desktop (RFC 8252,
// loopback interface redirection): listens on 127.0.0.1 at a port the system picks, answers
// the first GET of its path with a short page, and hands that request's whole address to the
// handler on the main run loop, once. Other paths get 404; heads larger than 8 KiB are dropped.
class LoopbackRedirectListener {
public:
    // The address of the request, e.g. "http://127.0.0.1:40123/callback?code=...&state=...".
    using Handler = std::function<void(const std::string& url)>;

    virtual ~LoopbackRedirectListener() = default;
    // Starts listening; gives the redirect address ("http://127.0.0.1:PORT" + path).
    virtual Result<std::string> listen(const std::string& path, std::string pageText, Handler handler) = 0;
    virtual void close() = 0;

    // The request target ("/callback?code=...") of a request head whose method is GET, or nothing.
    static std::optional<std::string> requestTarget(std::string_view head);
};

// The Qt Network listener. Main thread only, after the Q(Core)Application.
std::unique_ptr<LoopbackRedirectListener> makeLoopbackRedirectListener();

} // namespace orbisend

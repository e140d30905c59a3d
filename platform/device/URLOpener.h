#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orbisend {

// Hands an address to the desktop (the browser, the software store). The system one runs
// xdg-open detached; tests install a recording twin so nothing is ever launched.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    virtual bool canOpenURL(const std::string& url) = 0;
    virtual bool openURL(const std::string& url) = 0;

    // Whether an address from outside (a server, a file) may be handed to the desktop: http and
    // https addresses with a host, nothing else (no file:, no schemes that start programs).
    static bool isWebAddress(std::string_view address);

    static URLOpener& sharedOpener();
    static void setSharedOpener(std::shared_ptr<URLOpener> opener);
};

} // namespace orbisend

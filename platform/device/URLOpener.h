#pragma once

#include <memory>
#include <string>

namespace orbisend {

// Hands an address to the desktop (the browser, the software store). The system one runs
// xdg-open detached; tests install a recording twin so nothing is ever launched.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    virtual bool canOpenURL(const std::string& url) = 0;
    virtual bool openURL(const std::string& url) = 0;

    static URLOpener& sharedOpener();
    static void setSharedOpener(std::shared_ptr<URLOpener> opener);
};

} // namespace orbisend

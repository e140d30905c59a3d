#pragma once

#include <string>
#include <vector>

#include "platform/device/URLOpener.h"

namespace orbisend {

// Records the addresses it is asked to open instead of launching anything.
class FakeURLOpener final : public URLOpener {
public:
    bool canOpenURL(const std::string& url) override { return canOpen && !url.empty(); }
    bool openURL(const std::string& url) override
    {
        opened.push_back(url);
        return canOpen;
    }

    std::vector<std::string> opened;
    bool canOpen = true;
};

} // namespace orbisend

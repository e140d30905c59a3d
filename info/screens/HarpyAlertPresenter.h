#pragma once

#include "info/Harpy.h"

namespace orbisend {

// The update offer in the window: a queued alert with "Not now" and a blue "Update".
class HarpyAlertPresenter final : public HarpyPresenter {
public:
    void showUpdateOffer(const std::string& body, const std::string& cancelTitle, const std::string& updateTitle,
        std::function<void()> update) override;
    void showInstalledUpdate(const std::string& body, const std::string& okTitle) override;
};

} // namespace orbisend

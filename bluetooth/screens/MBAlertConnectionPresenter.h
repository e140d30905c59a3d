#pragma once

#include "bluetooth/ConnectionAlertPresenter.h"

namespace orbisend {

// Asks with the toolkit's queued alert in the main window: no cancel button, the given buttons
// with their kinds, one alert on screen at a time.
class MBAlertConnectionPresenter final : public ConnectionAlertPresenter {
public:
    void addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons) override;
};

} // namespace orbisend

#pragma once

#include <string>
#include <vector>

#include "bluetooth/ConnectionAlertPresenter.h"

namespace orbisend::testing {

// Keeps queued alerts until the test taps one of their buttons.
class FakeAlertPresenter final : public ConnectionAlertPresenter {
public:
    struct Alert {
        std::string body;
        std::vector<AlertButton> buttons;
    };

    void addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons) override
    {
        alerts.push_back({body, std::move(buttons)});
    }

    // Taps the button with this text on the oldest alert and takes the alert off the queue.
    void tap(const std::string& buttonText)
    {
        Alert alert = std::move(alerts.front());
        alerts.erase(alerts.begin());
        for (auto& button : alert.buttons)
            if (button.text == buttonText)
                button.action();
    }

    bool answeredByAPerson() const override { return byAPerson; }

    std::vector<Alert> alerts;
    bool byAPerson = true;
};

} // namespace orbisend::testing

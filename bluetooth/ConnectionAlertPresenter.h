#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/AlertButtonKind.h"

namespace orbisend {

struct AlertButton {
    std::string text;
    AlertButtonKind kind = AlertButtonKind::Default;
    std::function<void()> action;
};

// How the peer session asks its user about an incoming connection: a queued alert with a body
// and buttons, one alert on screen at a time. The window shows the toolkit's queued alert, the
// command line asks on the terminal or answers by itself, tests answer by hand. Exactly one
// button's action is run, on the main run loop, once the user answers.
class ConnectionAlertPresenter {
public:
    virtual ~ConnectionAlertPresenter() = default;
    virtual void addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons) = 0;
    // False for a presenter that answers by itself: its yes is no one's consent to a new key.
    virtual bool answeredByAPerson() const { return true; }
};

} // namespace orbisend

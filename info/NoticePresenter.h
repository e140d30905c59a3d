#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace orbisend {

// A remote notice as the user sees it: a body, the notice's picture (encoded bytes, as the
// server sent them) and its link buttons. Kind 1 draws a red button, kind 2 a blue one.
struct NoticeAlert {
    struct Button {
        std::string title;
        int kind = 0;
        // Opens the button's address (or does nothing); the alert closes itself after it.
        std::function<void()> action;
    };
    std::string body;
    Data picture;
    std::vector<Button> buttons;
};

// How the notice poller reaches the screen: the window queues an alert without a cancel
// button (one alert on screen at a time); the command-line front end and tests record it.
class NoticePresenter {
public:
    virtual ~NoticePresenter() = default;
    virtual void presentNotice(NoticeAlert alert) = 0;
};

} // namespace orbisend

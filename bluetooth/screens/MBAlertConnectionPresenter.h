#pragma once

#include "bluetooth/ConnectionAlertPresenter.h"

namespace orbisend {

class DesktopNotifier;

// Asks with the toolkit's queued alert in the main window: no cancel button, the given buttons
// with their kinds, one alert on screen at a time; Escape answers with the destructive button.
// While the window is not active, the question also goes to the desktop (a notification, with
// the buttons where the desktop shows them, and the window's urgency hint); whichever answers
// first answers for both.
class MBAlertConnectionPresenter final : public ConnectionAlertPresenter {
public:
    // notifier: none, no desktop notification.
    explicit MBAlertConnectionPresenter(DesktopNotifier* notifier = nullptr)
        : m_notifier(notifier)
    { }
    void setNotifier(DesktopNotifier* notifier) { m_notifier = notifier; }

    void addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons) override;

private:
    DesktopNotifier* m_notifier;
};

} // namespace orbisend

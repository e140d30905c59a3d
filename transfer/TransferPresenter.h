#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/AlertButtonKind.h"
#include "common/ApplicationNotifications.h"
#include "common/Sound.h"
#include "platform/media/Image.h"

namespace orbisend {

// A button of a queued alert.
struct QueuedAlertButton {
    std::string title;
    AlertButtonKind kind = AlertButtonKind::Default;
    std::function<void()> action;
};

// Which question a confirmation answers; the number is the alert's tag.
enum class ConfirmationTag : int { Sending = 0, Receiving = 1 };

// Everything the transfer shows the user, so that the same engine runs in the window, on the
// command line and in tests. Texts arrive localised and filled in. Answers to confirmations come
// back through TransferEngine::alertView.
class TransferPresenter {
public:
    virtual ~TransferPresenter() = default;

    // The yes/no question with its "Do not show again" box.
    virtual void showConfirmation(const std::string& text, ConfirmationTag tag) = 0;
    // One alert at a time from a queue; the cancel button (when given) runs cancelAction.
    virtual void queueAlert(const std::string& body, const std::optional<std::string>& cancelTitle,
        std::function<void()> cancelAction, std::vector<QueuedAlertButton> buttons)
        = 0;
    // Takes back a queued alert with this body, shown or waiting, without running an action: the
    // question it asked no longer stands.
    virtual void withdrawAlert(const std::string& body) { (void)body; }
    // A plain alert with a title, a message and "Ok".
    virtual void showAlert(const std::string& title, const std::string& message) = 0;
    // A short notice that hides itself after some seconds.
    virtual void showTimedNotice(const std::string& body, NoticeKind kind, double hidesAfter) = 0;
    // The "Waiting for response" activity display on the window.
    virtual void showActivity(const std::string& label) = 0;
    virtual void hideActivity() = 0;

    // The progress overlay.
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual void changeProgressBar(float progress, const std::string& text) = 0;
    virtual void setThumbnail(const Image& image) = 0;
    // False where no picture is ever shown, so received thumbnails need not be decoded.
    virtual bool showsThumbnails() const { return true; }
    virtual void setPeer(const std::string& name, bool isPad) = 0;

    // The picker's navigation toolbar, hidden while the overlay is up.
    virtual void hidePickerToolbar() = 0;
    virtual void restorePickerToolbar() = 0;
    // The contacts list on screen should reload (a contact was stored).
    virtual void contactsChanged() = 0;

    virtual void playSound(Sound sound) = 0;
};

} // namespace orbisend

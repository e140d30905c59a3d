#pragma once

#include <vector>

#include "transfer/TransferPresenter.h"
#include "uikit/MBAlertView.h"

namespace orbisend {

class PlinkarViewController;

// The transfer's user interface in the window: the check-box confirmation of the main view
// controller, the toolkit's queued alert, alerts, timed notices and activity display, and the
// application delegate's progress overlay. Lives as long as its controller.
class WindowTransferPresenter final : public TransferPresenter {
public:
    explicit WindowTransferPresenter(PlinkarViewController& controller);

    void showConfirmation(const std::string& text, ConfirmationTag tag) override;
    void withdrawAlert(const std::string& body) override;
    void queueAlert(const std::string& body, const std::optional<std::string>& cancelTitle,
        std::function<void()> cancelAction, std::vector<QueuedAlertButton> buttons) override;
    void showAlert(const std::string& title, const std::string& message) override;
    void showTimedNotice(const std::string& body, NoticeKind kind, double hidesAfter) override;
    void showActivity(const std::string& label) override;
    void hideActivity() override;

    void startAnimation() override;
    void stopAnimation() override;
    void changeProgressBar(float progress, const std::string& text) override;
    void setThumbnail(const Image& image) override;
    void setPeer(const std::string& name, bool isPad) override;

    void hidePickerToolbar() override;
    void restorePickerToolbar() override;
    void contactsChanged() override;
    void playSound(Sound sound) override;

private:
    PlinkarViewController& m_controller;
    // Alerts queued here, for withdrawAlert; gone ones read as null.
    std::vector<ui::WeakView<ui::MBAlertView>> m_alerts;
};

} // namespace orbisend

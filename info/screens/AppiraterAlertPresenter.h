#pragma once

#include "info/Appirater.h"
#include "uikit/AlertView.h"
#include "uikit/View.h"

namespace orbisend {

// The rating prompt in the window: the standard alert with "No, Thanks" as its cancel button,
// then the rate and "Remind me later" buttons. Main thread only.
class AppiraterAlertPresenter final : public AppiraterPresenter {
public:
    void showRatingAlert(const RatingAlert& alert, std::function<void(int buttonIndex)> clicked) override;
    bool isRatingAlertVisible() const override;
    void dismissRatingAlert() override;
    void showUnopenedAddress(const std::string& address) override;

private:
    // The alert currently or last shown (ratingAlert).
    ui::WeakView<ui::AlertView> m_ratingAlert;
};

} // namespace orbisend

#pragma once

#include <functional>
#include <string>

#include "common/AlertButtonKind.h"

namespace orbisend {

// A question of the import: a body, a cancel button and at most one other button, each with
// its action (either may be empty). Actions run once the alert has gone.
struct ImportAlert {
    std::string body;
    std::string cancelTitle;
    std::function<void()> cancelAction;
    std::string buttonTitle;
    AlertButtonKind buttonKind = AlertButtonKind::Default;
    std::function<void()> action;
};

// How the import watcher reaches the screen: the window shows queued alerts and activity
// displays; tests record what would be shown. Main thread only.
class ImportPresenter {
public:
    virtual ~ImportPresenter() = default;
    virtual void queueAlert(ImportAlert alert) = 0;
    // The save run's display: it stays until hidden, its text changing as the run goes.
    virtual void showProgress(const std::string& text) = 0;
    virtual void setProgressText(const std::string& text) = 0;
    // Hides the progress display after the delay, then calls whenHidden.
    virtual void hideProgress(double afterDelay, std::function<void()> whenHidden) = 0;
    // A spinner with a text while the tutorial's address loads.
    virtual void showActivity(const std::string& text) = 0;
    virtual void hideActivity() = 0;
};

} // namespace orbisend

#pragma once

#include "import/ImportPresenter.h"
#include "uikit/MBProgressHUD.h"
#include "uikit/View.h"

namespace orbisend {

// Shows the import's questions as queued alerts and its progress and loading displays over the
// main window. Main thread only.
class KPImportAlertPresenter final : public ImportPresenter {
public:
    void queueAlert(ImportAlert alert) override;
    void showProgress(const std::string& text) override;
    void setProgressText(const std::string& text) override;
    void hideProgress(double afterDelay, std::function<void()> whenHidden) override;
    void showActivity(const std::string& text) override;
    void hideActivity() override;

private:
    ui::MBProgressHUD* showDisplay(const std::string& text);

    ui::WeakView<ui::MBProgressHUD> m_progress;
    ui::WeakView<ui::MBProgressHUD> m_activity;
};

} // namespace orbisend

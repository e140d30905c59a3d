/*
 * Carries out the import's presenter requests with the UI kit: an alert is built and placed on the
 * alert display queue, and the progress and activity displays are loading overlays added to the
 * main window. The two displays are held apart through weak views, so hiding one leaves the other
 * up.
 */
#include "import/screens/KPImportAlertPresenter.h"

#include "foundation/RunLoop.h"
#include "uikit/MBAlertView.h"
#include "uikit/Window.h"

namespace orbisend {

void KPImportAlertPresenter::queueAlert(ImportAlert alert)
{
    ui::MBAlertView* view
        = ui::MBAlertView::alertWithBody(alert.body, alert.cancelTitle, std::move(alert.cancelAction));
    // The second button is added only when it has a title; otherwise the alert offers just the
    // cancel button.
    if (!alert.buttonTitle.empty())
        view->addButtonWithText(alert.buttonTitle, static_cast<int>(alert.buttonKind), std::move(alert.action));
    view->addToDisplayQueue();
}

ui::MBProgressHUD* KPImportAlertPresenter::showDisplay(const std::string& text)
{
    ui::Window* window = ui::Window::mainWindow();
    // With no main window nothing is shown and null is returned, so the stored display stays empty
    // and later text changes and hides do nothing.
    if (window == nullptr)
        return nullptr;
    ui::MBProgressHUD* hud = ui::MBProgressHUD::showHUDAddedTo(window, true);
    hud->setLabelText(text);
    return hud;
}

void KPImportAlertPresenter::showProgress(const std::string& text) { m_progress = showDisplay(text); }

void KPImportAlertPresenter::setProgressText(const std::string& text)
{
    if (ui::MBProgressHUD* hud = m_progress.get())
        hud->setLabelText(text);
}

void KPImportAlertPresenter::hideProgress(double afterDelay, std::function<void()> whenHidden)
{
    ui::MBProgressHUD* hud = m_progress.get();
    // When there is no progress display (never shown, or already gone), the completion still runs
    // on the main loop after the same delay, so callers waiting on it carry on.
    if (hud == nullptr) {
        RunLoop::main().postAfter(afterDelay, std::move(whenHidden));
        return;
    }
    // The completion is set before the hide starts, so it runs once the animated hide ends.
    hud->setCompletionBlock(std::move(whenHidden));
    hud->hide(true, afterDelay);
}

void KPImportAlertPresenter::showActivity(const std::string& text) { m_activity = showDisplay(text); }

void KPImportAlertPresenter::hideActivity()
{
    if (ui::MBProgressHUD* hud = m_activity.get())
        hud->hide(true);
}

} // namespace orbisend

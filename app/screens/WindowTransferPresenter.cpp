/*
 * Adapts the transfer layer's TransferPresenter calls to the window's toolkit. Confirmations go to
 * the view controller. The queued, plain and timed alerts and the activity display go to the
 * toolkit's alert and HUD classes. The overlay calls reach the delegate's loading view. Queued
 * alerts are kept as weak references, so withdrawAlert can dismiss them later by body. Each call
 * that needs the delegate, its window or its loading view does nothing when that is null. setPeer
 * is the exception: it still calls the peerShown service.
 */
#include "app/screens/WindowTransferPresenter.h"

#include "app/screens/PlinkarAppDelegate.h"
#include "app/screens/PlinkarViewController.h"
#include "common/ApplicationNotifications.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "info/KPPlayer.h"
#include "picker/screens/ELCImagePickerController.h"
#include "transfer/screens/LWLoadingView.h"
#include "uikit/AlertView.h"
#include "uikit/MBAlertView.h"
#include "uikit/MBHUDView.h"
#include "uikit/MBProgressHUD.h"

namespace orbisend {

namespace {

// The picker's screen on top and the toolbar it shows in transfers' idle times (5 items).
ui::ViewController* pickerScreen(PlinkarViewController& controller)
{
    // Null when the controller has no picker.
    ELCImagePickerController* picker = controller.picker();
    return picker != nullptr ? picker->visibleViewController() : nullptr;
}

} // namespace

WindowTransferPresenter::WindowTransferPresenter(PlinkarViewController& controller)
    : m_controller(controller)
{ }

void WindowTransferPresenter::showConfirmation(const std::string& text, ConfirmationTag tag)
{
    m_controller.showMessageWithText(text, tag);
}

void WindowTransferPresenter::queueAlert(const std::string& body, const std::optional<std::string>& cancelTitle,
    std::function<void()> cancelAction, std::vector<QueuedAlertButton> buttons)
{
    // Without a cancel title, the alert gets an empty title and no cancel action.
    ui::MBAlertView* alert = ui::MBAlertView::alertWithBody(
        body, cancelTitle.value_or(""), cancelTitle ? std::move(cancelAction) : nullptr);
    for (QueuedAlertButton& button : buttons)
        alert->addButtonWithText(button.title, static_cast<int>(button.kind), std::move(button.action));
    alert->addToDisplayQueue();
    // Pruning dead references on each queue keeps the list from growing with alerts that have
    // already gone.
    std::erase_if(m_alerts, [](const ui::WeakView<ui::MBAlertView>& queued) { return queued.get() == nullptr; });
    m_alerts.emplace_back(alert);
}

void WindowTransferPresenter::withdrawAlert(const std::string& body)
{
    // Matches by body text, so every live queued alert with that body is dismissed.
    for (const ui::WeakView<ui::MBAlertView>& queued : m_alerts)
        if (ui::MBAlertView* alert = queued.get(); alert != nullptr && alert->body() == body)
            alert->dismiss();
}

void WindowTransferPresenter::showAlert(const std::string& title, const std::string& message)
{
    // A single button titled with the localized "Ok" and no delegate.
    auto* alert = new ui::AlertView(title, message, nullptr, localized("Ok"));
    alert->show();
}

void WindowTransferPresenter::showTimedNotice(const std::string& body, NoticeKind kind, double hidesAfter)
{
    ui::MBHUDView::hudWithBody(body, static_cast<int>(kind), hidesAfter, true);
}

void WindowTransferPresenter::showActivity(const std::string& label)
{
    ui::View* window = m_controller.appDelegate() != nullptr ? m_controller.appDelegate()->window() : nullptr;
    if (window == nullptr)
        return;
    // Earlier HUDs are removed without animation first, so only one activity display shows on the
    // window.
    ui::MBProgressHUD::hideAllHUDsForView(window, false);
    ui::MBProgressHUD* hud = ui::MBProgressHUD::showHUDAddedTo(window, true);
    hud->setLabelText(label);
}

void WindowTransferPresenter::hideActivity()
{
    if (m_controller.appDelegate() != nullptr && m_controller.appDelegate()->window() != nullptr)
        ui::MBProgressHUD::hideAllHUDsForView(m_controller.appDelegate()->window(), true);
}

void WindowTransferPresenter::startAnimation()
{
    // A missing delegate or loading view makes this a no-op; stopAnimation and setThumbnail follow
    // the same rule.
    if (LWLoadingView* overlay = m_controller.appDelegate() ? m_controller.appDelegate()->loadingView() : nullptr)
        overlay->startAnimation();
}

void WindowTransferPresenter::stopAnimation()
{
    if (LWLoadingView* overlay = m_controller.appDelegate() ? m_controller.appDelegate()->loadingView() : nullptr)
        overlay->stopAnimation();
}

void WindowTransferPresenter::changeProgressBar(float progress, const std::string& text)
{
    if (m_controller.appDelegate() != nullptr)
        m_controller.appDelegate()->changeProgressBar(progress, text);
}

void WindowTransferPresenter::setThumbnail(const Image& image)
{
    if (LWLoadingView* overlay = m_controller.appDelegate() ? m_controller.appDelegate()->loadingView() : nullptr)
        overlay->thumbView()->setImage(ui::Image::fromPicture(image));
}

void WindowTransferPresenter::setPeer(const std::string& name, bool isPad)
{
    if (LWLoadingView* overlay = m_controller.appDelegate() ? m_controller.appDelegate()->loadingView() : nullptr) {
        overlay->peer_name()->setText(name);
        // The picture is chosen by isPad: "ipad" for a tablet, "iphone" otherwise.
        overlay->peer_img()->setImage(ui::Image::named(isPad ? "ipad" : "iphone"));
    }
    // peerShown is optional and runs even when there is no overlay to update.
    if (m_controller.services().peerShown)
        m_controller.services().peerShown(name, isPad);
}

void WindowTransferPresenter::hidePickerToolbar()
{
    if (ELCImagePickerController* picker = m_controller.picker())
        picker->setToolbarHidden(true, false);
}

void WindowTransferPresenter::restorePickerToolbar()
{
    ELCImagePickerController* picker = m_controller.picker();
    ui::ViewController* screen = pickerScreen(m_controller);
    // The toolbar comes back only when the top picker screen has exactly five items.
    if (picker != nullptr && screen != nullptr && screen->toolbarItems().size() == 5)
        picker->setToolbarHidden(false, false);
}

// The contacts screens reload themselves from the address book's change notice.
void WindowTransferPresenter::contactsChanged() { NotificationCenter::defaultCenter().post(ContactsChangedNot); }

void WindowTransferPresenter::playSound(Sound sound) { KPPlayer::defaultPlayer().playWithSound(sound); }

} // namespace orbisend

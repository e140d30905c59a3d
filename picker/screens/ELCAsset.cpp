/*
 * Handles a grid tile's touch, keyboard and long-press input. A touch or key toggles the
 * selection, plays the selection sound and posts selectedNot with the tile as sender, while the
 * bound view's overlay mark fades to match. A touch also fades the highlight in and arms a
 * one-shot main-loop timer; release or cancel stops that timer and fades the highlight out. If the
 * timer fires first, the delegate shows a preview and the toggle is undone.
 */
#include "picker/screens/ELCAsset.h"

#include "common/ApplicationNotifications.h"
#include "foundation/NotificationCenter.h"
#include "picker/screens/ELCAssetView.h"

namespace orbisend {

namespace {

// Length in seconds of every mark and highlight fade.
constexpr double fade = 0.3;

} // namespace

ELCAsset::ELCAsset(std::shared_ptr<Asset> asset, std::string durationText, const PickerServices& services)
    : m_asset(std::move(asset))
    , m_durationText(std::move(durationText))
    , m_services(services)
{ }

void ELCAsset::setSelected(bool selected)
{
    // With no bound view, only the selection flag changes.
    ui::ImageView* mark = m_view != nullptr ? m_view->overlayView() : nullptr;
    // The mark is unhidden before the fade so the alpha change can be seen; hiding waits for the
    // fade to end.
    if (selected && mark != nullptr)
        mark->setHidden(false);
    m_selected = selected;
    if (mark == nullptr)
        return;
    // Off screen, the end state is set at once with no animation.
    if (!m_view->isVisibleOnScreen()) {
        mark->setAlpha(selected ? 1.0 : 0.0);
        mark->setHidden(!selected);
        return;
    }
    const std::weak_ptr<int> markAlive = mark->lifetime();
    const std::weak_ptr<ELCAsset> tileAlive = weak_from_this();
    ui::View::animate(
        fade, [mark, selected] { mark->setAlpha(selected ? 1.0 : 0.0); },
        [this, mark, markAlive, tileAlive](bool) {
            // The view may show another tile by now; it set its own mark then.
            if (markAlive.expired() || tileAlive.expired())
                return;
            // A reselect during the fade leaves m_selected true, so the mark stays shown.
            if (m_view != nullptr && m_view->overlayView() == mark && !m_selected)
                mark->setHidden(true);
        });
}

void ELCAsset::hide()
{
    if (m_view == nullptr)
        return;
    ui::View* highlight = m_view->selectView();
    ui::View::animate(fade, [highlight] { highlight->setAlpha(0.0); });
}

void ELCAsset::touchesBegan()
{
    if (m_services.playSound)
        m_services.playSound(Sound::ItemSelected);
    setSelected(!m_selected);
    m_services.center->post(selectedNot, Value(), this);
    if (m_view != nullptr) {
        ui::View* highlight = m_view->selectView();
        ui::View::animate(fade, [highlight] { highlight->setAlpha(1.0); });
    }
    m_long_press_timer.invalidate();
    // Invalidating first leaves only one pending long press.
    m_long_press_timer = Timer::once(RunLoop::main(), longPressDelay, [this] { longPressed(); });
}

void ELCAsset::toggleFromKeyboard()
{
    if (m_services.playSound)
        m_services.playSound(Sound::ItemSelected);
    setSelected(!m_selected);
    m_services.center->post(selectedNot, Value(), this);
}

void ELCAsset::touchesEnded()
{
    m_long_press_timer.invalidate();
    hide();
}

void ELCAsset::touchesCancelled()
{
    m_long_press_timer.invalidate();
    hide();
}

void ELCAsset::preview()
{
    if (m_delegate != nullptr)
        m_delegate->previewMe(*this);
}

void ELCAsset::longPressed()
{
    m_long_press_timer.invalidate();
    if (m_delegate != nullptr)
        m_delegate->previewMe(*this);
    // The press that began the preview toggled the selection; the preview leaves it as it was.
    setSelected(!m_selected);
    // Fades out the highlight that the touch faded in.
    hide();
}

} // namespace orbisend

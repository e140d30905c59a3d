/*
 * Implements the activity display that covers a host view. Static helpers find, add and hide
 * displays among the host's subviews, setters re-lay out or repaint, and layoutSubviews computes
 * the box that draw paints. show and hide change m_showing at once while the alpha fades.
 * finishHiding then stops the spinner, removes the display when asked and runs the completion
 * block once. show cancels a pending delayed hide.
 */
#include "uikit/MBProgressHUD.h"

#include <QPainter>
#include <QPainterPath>

namespace orbisend::ui {

namespace {
constexpr double fadeDuration = 0.3;
constexpr double padding = 16;
} // namespace

// Takes the host's bounds and a flexible size so it keeps covering the host; it starts at alpha 0
// so show can fade it in.
MBProgressHUD::MBProgressHUD(View* view)
    : View(view != nullptr ? view->bounds() : Rect {})
{
    setAutoresizingMask(FlexibleSize);
    m_spinner = new ActivityIndicatorView(ActivityIndicatorStyle::WhiteLarge);
    m_label = new Label;
    m_label->setFont(Font::boldSystemFontOfSize(16));
    m_label->setTextColor(Color::whiteColor());
    m_label->setTextAlignment(TextAlignment::Center);
    m_details = new Label;
    m_details->setFont(Font::boldSystemFontOfSize(12));
    m_details->setTextColor(Color::whiteColor());
    m_details->setTextAlignment(TextAlignment::Center);
    m_details->setNumberOfLines(0);
    addSubview(m_spinner);
    addSubview(m_label);
    addSubview(m_details);
    applyAlpha(0.0);
}

MBProgressHUD::~MBProgressHUD() = default;

MBProgressHUD* MBProgressHUD::showHUDAddedTo(View* view, bool animated)
{
    if (view == nullptr)
        return nullptr;
    auto* hud = new MBProgressHUD(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

MBProgressHUD* MBProgressHUD::HUDForView(View* view)
{
    if (view == nullptr)
        return nullptr;
    const auto& subviews = view->subviews();
    // Walks from the last, topmost subview and skips displays already hiding, so one that is
    // fading out is not found again.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto* hud = dynamic_cast<MBProgressHUD*>(*it); hud != nullptr && hud->m_showing)
            return hud;
    return nullptr;
}

bool MBProgressHUD::hideHUDForView(View* view, bool animated)
{
    MBProgressHUD* hud = HUDForView(view);
    if (hud == nullptr)
        return false;
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

int MBProgressHUD::hideAllHUDsForView(View* view, bool animated)
{
    int count = 0;
    // The loop ends because hide clears m_showing at once, even when animated, so each pass finds
    // the next display; the count is how many were hidden.
    while (hideHUDForView(view, animated))
        ++count;
    return count;
}

void MBProgressHUD::setMode(MBProgressHUDMode mode)
{
    m_mode = mode;
    layoutSubviews();
    setNeedsDisplay();
}

void MBProgressHUD::setLabelText(const std::string& text)
{
    m_label->setText(text);
    layoutSubviews();
}

void MBProgressHUD::setDetailsLabelText(const std::string& text)
{
    m_details->setText(text);
    layoutSubviews();
}

void MBProgressHUD::setProgress(double progress)
{
    // Out-of-range values are clamped: 1.4 becomes 1.0 and −0.2 becomes 0.
    m_progress = std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

void MBProgressHUD::setCustomView(View* view)
{
    if (m_customView != nullptr)
        m_customView->removeFromSuperview();
    m_customView = view;
    if (view != nullptr)
        addSubview(view);
    layoutSubviews();
}

void MBProgressHUD::show(bool animated)
{
    m_hideTimer.invalidate();
    m_showing = true;
    if (m_mode == MBProgressHUDMode::Indeterminate)
        m_spinner->startAnimating();
    if (animated)
        View::animate(fadeDuration, [this] { setAlpha(1.0); });
    else
        setAlpha(1.0);
}

void MBProgressHUD::hide(bool animated)
{
    // A display already hiding is left alone, so a second hide cannot run finishHiding twice.
    if (!m_showing)
        return;
    m_showing = false;
    m_hideTimer.invalidate();
    if (!animated) {
        setAlpha(0.0);
        finishHiding();
        return;
    }
    View::animate(
        fadeDuration, [this] { setAlpha(0.0); },
        [this, alive = lifetime()](bool) {
            // The display may be gone or shown again by the time the fade ends; in either case
            // finishing is skipped, so a re-shown display is neither stopped nor removed.
            if (!alive.expired() && !m_showing)
                finishHiding();
        });
}

void MBProgressHUD::hide(bool animated, double afterDelay)
{
    if (!RunLoop::hasMain()) {
        hide(animated);
        return;
    }
    m_hideTimer = Timer::once(RunLoop::main(), afterDelay, [this, animated] { hide(animated); });
}

void MBProgressHUD::finishHiding()
{
    m_spinner->stopAnimating();
    // The block is moved out and cleared before it runs, so it runs once, and a block set from
    // inside it stays for the next hide.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (m_removeOnHide)
        removeFromSuperview();
    if (completion)
        completion();
}

void MBProgressHUD::layoutSubviews()
{
    const Rect bounds = this->bounds();
    const double maximum = bounds.width - 2 * 20;
    double width = 0;
    double height = 0;
    Size indicator {};
    if (m_mode == MBProgressHUDMode::Indeterminate)
        indicator = {37, 37};
    else if (m_mode == MBProgressHUDMode::Determinate)
        indicator = {37, 37};
    else if (m_mode == MBProgressHUDMode::CustomView && m_customView != nullptr)
        indicator = m_customView->frame().size();
    const Size label = m_label->text().empty()
        ? Size {}
        : sizeWithFont(m_label->text(), m_label->font(), {maximum, 100}, LineBreakMode::Clip);
    const Size details
        = m_details->text().empty() ? Size {} : sizeWithFont(m_details->text(), m_details->font(), {maximum, 300});
    width = std::max({indicator.width, label.width, details.width});
    height = indicator.height + (label.height > 0 ? label.height + (indicator.height > 0 ? 4 : 0) : 0)
        + (details.height > 0 ? details.height + 4 : 0);
    // Example in a 320-wide view: maximum is 280; a spinner with a 60 × 20 label gives content 60
    // × 61, so the box is max(92, 100) = 100 wide and max(93, 100) = 100 high, centred at x 110.
    width = std::min(maximum, std::max(width + 2 * padding, 100.0));
    // Text mode drops the 100-point minimum height and then centres the label and details
    // vertically in the box.
    height = std::max(height + 2 * padding, m_mode == MBProgressHUDMode::Text ? 0.0 : 100.0);
    m_box = {(bounds.width - width) / 2, (bounds.height - height) / 2, width, height};
    double y = m_box.y + padding;
    if (m_mode == MBProgressHUDMode::Text)
        y = m_box.y + (height - label.height - (details.height > 0 ? details.height + 4 : 0)) / 2;
    // In the determinate mode nothing is placed at y; draw puts the ring at the same top padding,
    // and the indicator height of 37 still pushes the label below it.
    m_spinner->setHidden(m_mode != MBProgressHUDMode::Indeterminate);
    if (m_mode == MBProgressHUDMode::Indeterminate)
        m_spinner->applyFrame({bounds.width / 2 - 18.5, y, 37, 37});
    if (m_customView != nullptr) {
        m_customView->setHidden(m_mode != MBProgressHUDMode::CustomView);
        m_customView->applyFrame({bounds.width / 2 - indicator.width / 2, y, indicator.width, indicator.height});
    }
    y += indicator.height + (indicator.height > 0 ? 4 : 0);
    m_label->applyFrame({m_box.x + 4, y, m_box.width - 8, label.height});
    y += label.height + 4;
    m_details->applyFrame({m_box.x + 4, y, m_box.width - 8, details.height});
}

void MBProgressHUD::draw(QPainter& painter, const Rect&)
{
    QPainterPath box;
    box.addRoundedRect(QRectF(m_box.x, m_box.y, m_box.width, m_box.height), 10, 10);
    painter.fillPath(box, QColor(0, 0, 0, 200));
    if (m_mode == MBProgressHUDMode::Determinate) {
        // A ring with the done part filled as a pie.
        const QRectF ring(m_box.midX() - 18, m_box.y + padding, 36, 36);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // Qt counts angles in sixteenths of a degree from three o'clock; 90 × 16 starts at twelve,
        // and a negative span runs clockwise, so progress 0.25 fills twelve to three.
        painter.drawPie(ring.adjusted(3, 3, -3, -3), 90 * 16, -static_cast<int>(m_progress * 360 * 16));
    }
}

} // namespace orbisend::ui

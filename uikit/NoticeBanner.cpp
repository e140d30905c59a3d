/*
 * Builds and shows coloured notice banners over a view. show replaces any banner already in that
 * view, adds the new one, fades it in and, unless it is sticky, starts a timer that dismisses it.
 * dismiss marks the banner as leaving, stops its timer and removes it, at once or after a fade.
 * addAction adds a button on the right and redoes the layout so the texts fit beside the buttons.
 */
#include "uikit/NoticeBanner.h"

#include <QPainter>

#include <algorithm>

namespace orbisend::ui {

namespace {
constexpr double margin = 12;
}

NoticeBanner::NoticeBanner(NoticeKind kind, const std::string& title, const std::string& message, double width)
    : m_kind(kind)
{
    m_title = new Label;
    m_title->setText(title);
    m_title->setFont(Font::boldSystemFontOfSize(15));
    m_title->setTextColor(Color::whiteColor());
    m_title->setShadowColor(Color::white(0, 0.4));
    m_title->setNumberOfLines(0);
    m_message = new Label;
    m_message->setText(message);
    m_message->setFont(Font::systemFontOfSize(13));
    m_message->setTextColor(Color::whiteColor());
    m_message->setNumberOfLines(0);
    addSubview(m_title);
    addSubview(m_message);
    const double textWidth = width - 2 * margin;
    // Text heights are measured at the available width, capped at 200 for the title and 300 for
    // the message.
    const double titleHeight = sizeWithFont(title, m_title->font(), {textWidth, 200}).height;
    const double messageHeight
        = message.empty() ? 0 : sizeWithFont(message, m_message->font(), {textWidth, 300}).height;
    m_title->applyFrame({margin, 8, textWidth, titleHeight});
    m_message->applyFrame({margin, 8 + titleHeight + 2, textWidth, messageHeight});
    // Example: title height 18 and message height 32 give 16+18+34 = 68; a title of 18 alone gives
    // max(44, 34) = 44.
    applyFrame({0, 0, width, std::max(44.0, 16 + titleHeight + (messageHeight > 0 ? messageHeight + 2 : 0))});
    setAutoresizingMask(FlexibleWidth);
}

NoticeBanner* NoticeBanner::bannerIn(View* view)
{
    if (view == nullptr)
        return nullptr;
    for (View* subview : view->subviews())
        if (auto* banner = dynamic_cast<NoticeBanner*>(subview); banner != nullptr && !banner->m_leaving)
            return banner;
    return nullptr;
}

NoticeBanner* NoticeBanner::show(
    View* view, NoticeKind kind, const std::string& title, const std::string& message, double originY)
{
    if (view == nullptr)
        return nullptr;
    if (NoticeBanner* old = bannerIn(view))
        old->dismiss(false);
    auto* banner = new NoticeBanner(kind, title, message, view->bounds().width);
    const Rect frame = banner->frame();
    // Keeps the size the constructor computed and moves the banner to originY.
    banner->applyFrame({0, originY, frame.width, frame.height});
    view->addSubview(banner);
    banner->announceForAccessibility();
    // Starts fully transparent so the fade-in is visible.
    banner->applyAlpha(0.0);
    View::animate(0.3, [banner] { banner->setAlpha(1.0); });
    // Sticky banners get no timer, and neither does any banner when there is no main run loop.
    if (kind != NoticeKind::Sticky && RunLoop::hasMain())
        banner->m_timer = Timer::once(RunLoop::main(), displayDuration, [banner] { banner->dismiss(true); });
    return banner;
}

NoticeBanner* NoticeBanner::showErrorIn(
    View* view, const std::string& title, const std::string& message, double originY)
{
    return show(view, NoticeKind::Error, title, message, originY);
}

NoticeBanner* NoticeBanner::showSuccessIn(View* view, const std::string& title, double originY)
{
    return show(view, NoticeKind::Success, title, "", originY);
}

NoticeBanner* NoticeBanner::showStickyIn(View* view, const std::string& title, double originY)
{
    return show(view, NoticeKind::Sticky, title, "", originY);
}

void NoticeBanner::dismiss(bool animated)
{
    // Repeated calls, from the timer, a tap or a button, do nothing after the first.
    if (m_leaving)
        return;
    m_leaving = true;
    // Stops the pending timer so it cannot dismiss the banner again.
    m_timer.invalidate();
    if (!animated) {
        removeFromSuperview();
        return;
    }
    View::animate(
        0.3, [this] { setAlpha(0.0); },
        [this, alive = lifetime()](bool) {
            // Removes the banner only if it still exists when the fade ends.
            if (!alive.expired())
                removeFromSuperview();
        });
}

Button* NoticeBanner::addAction(const std::string& title, std::function<void()> action)
{
    constexpr double buttonWidth = 104;
    constexpr double buttonHeight = 28;
    auto* button = new Button(ButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(Color::whiteColor());
    button->titleLabel()->setFont(Font::boldSystemFontOfSize(13));
    button->setBackgroundColor(Color::white(0, 0.25));
    button->setCornerRadius(5);
    // A tap runs the action (if any) and then dismisses the banner.
    button->addTarget(TouchUpInside, [this, action = std::move(action)](Control&) {
        if (action)
            action();
        dismiss(true);
    });
    addSubview(button);
    m_actions.push_back(button);
    // The buttons stand in a row at the right; the texts take what is left.
    const double width = frame().width;
    const double textWidth
        = std::max(60.0, width - 2 * margin - static_cast<double>(m_actions.size()) * (buttonWidth + 6));
    const double titleHeight = sizeWithFont(m_title->text(), m_title->font(), {textWidth, 200}).height;
    const double messageHeight
        = m_message->text().empty() ? 0 : sizeWithFont(m_message->text(), m_message->font(), {textWidth, 300}).height;
    m_title->applyFrame({margin, 8, textWidth, titleHeight});
    m_message->applyFrame({margin, 8 + titleHeight + 2, textWidth, messageHeight});
    const double height
        = std::max({44.0, 16 + titleHeight + (messageHeight > 0 ? messageHeight + 2 : 0), buttonHeight + 16});
    applyFrame({frame().x, frame().y, width, height});
    // Walks the buttons in reverse so the latest one sits rightmost. Example: at width 320 the
    // last is placed at x=204 and the one before it at x=94.
    double x = width - margin - buttonWidth;
    for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it, x -= buttonWidth + 6) {
        (*it)->applyFrame({x, (height - buttonHeight) / 2, buttonWidth, buttonHeight});
        (*it)->setAutoresizingMask(FlexibleLeftMargin);
    }
    if (m_kind != NoticeKind::Sticky && RunLoop::hasMain())
        m_timer = Timer::once(RunLoop::main(), actionDisplayDuration, [this] { dismiss(true); });
    return button;
}

// Tapping anywhere on the banner dismisses it.
void NoticeBanner::touchesEnded(const Touch&) { dismiss(true); }

void NoticeBanner::draw(QPainter& painter, const Rect& rect)
{
    QColor base;
    switch (m_kind) {
    case NoticeKind::Error:
        base = QColor(204, 40, 40, 240);
        break;
    case NoticeKind::Success:
        base = QColor(60, 160, 60, 240);
        break;
    case NoticeKind::Sticky:
        base = QColor(40, 110, 200, 240);
        break;
    }
    // Vertical gradient, lighter at the top and darker at the bottom, over the colour of the kind.
    QLinearGradient gradient(0, rect.y, 0, rect.maxY());
    gradient.setColorAt(0, base.lighter(120));
    gradient.setColorAt(1, base.darker(110));
    painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), gradient);
    painter.setPen(QPen(base.darker(150), 1));
    // The −0.5 offset centres the 1-point line on the last row.
    painter.drawLine(QPointF(rect.x, rect.maxY() - 0.5), QPointF(rect.maxX(), rect.maxY() - 0.5));
}

std::string NoticeBanner::accessibilityName() const
{
    const std::string& message = m_message->text();
    // Reads the title, then the message on a new line when there is one.
    return message.empty() ? m_title->text() : m_title->text() + "\n" + message;
}

} // namespace orbisend::ui

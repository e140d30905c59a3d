/*
 * Builds a fixed-width modal alert centred in the main window over a touch-swallowing backdrop.
 * Button titles are the source of truth: rebuildButtons recreates the buttons from them,
 * naturalHeight sizes the panel from measured text plus button rows, and layoutSubviews pins the
 * text to the top and the buttons to the bottom. A tap goes to the delegate, then the handler,
 * then dismissal, each step first checking the alert still exists. A list kept at file scope
 * records shown alerts for visibleAlerts.
 */
#include "uikit/AlertView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "uikit/GestureRecognizer.h"
#include "uikit/Window.h"

namespace orbisend::ui {

namespace {

constexpr double margin = 12;
constexpr double buttonHeight = 43;

// Created on first use; entries are removed on dismissal and in the destructor, so the list never
// keeps a pointer to a destroyed alert.
std::vector<AlertView*>& shown()
{
    static std::vector<AlertView*> alerts;
    return alerts;
}

} // namespace

AlertView::AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate,
    const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : View({0, 0, width, 0})
    , m_title(title)
    , m_message(message)
    , m_delegate(delegate)
{
    m_titleLabel = new Label;
    m_titleLabel->setFont(Font::boldSystemFontOfSize(18));
    m_titleLabel->setTextColor(Color::whiteColor());
    m_titleLabel->setShadowColor(Color::white(0, 0.5));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(0);
    m_titleLabel->setText(title);
    m_messageLabel = new Label;
    m_messageLabel->setFont(Font::systemFontOfSize(16));
    m_messageLabel->setTextColor(Color::whiteColor());
    m_messageLabel->setTextAlignment(TextAlignment::Center);
    m_messageLabel->setNumberOfLines(0);
    m_messageLabel->setText(message);
    addSubview(m_titleLabel);
    addSubview(m_messageLabel);
    // Cancel takes index 0 only when its title is non-empty; otherwise the index stays -1 and the
    // other buttons start at 0.
    if (!cancelButtonTitle.empty()) {
        m_cancelIndex = 0;
        m_buttonTitles.push_back(cancelButtonTitle);
    }
    for (const std::string& other : otherButtonTitles)
        m_buttonTitles.push_back(other);
    rebuildButtons();
    applyFrame({0, 0, width, naturalHeight()});
}

AlertView::~AlertView()
{
    // Covers an alert destroyed while still showing, which never passed through dismissal.
    std::erase(shown(), this);
    if (View* backdrop = m_backdrop.get())
        backdrop->removeFromSuperview();
}

void AlertView::setMessage(const std::string& message)
{
    m_message = message;
    m_messageLabel->setText(message);
    layoutSubviews();
}

int AlertView::addButtonWithTitle(const std::string& title)
{
    m_buttonTitles.push_back(title);
    rebuildButtons();
    // The height only grows, so extra height a caller set for its own sub-views is kept.
    applyFrame({frame().x, frame().y, width, std::max(frame().height, naturalHeight())});
    return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const
{
    return index >= 0 && index < numberOfButtons() ? m_buttonTitles[static_cast<std::size_t>(index)] : std::string();
}

Button* AlertView::buttonAtIndex(int index) const
{
    return index >= 0 && index < static_cast<int>(m_buttons.size()) ? m_buttons[static_cast<std::size_t>(index)]
                                                                    : nullptr;
}

void AlertView::rebuildButtons()
{
    for (Button* button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
    for (std::size_t index = 0; index < m_buttonTitles.size(); ++index) {
        auto* button = new Button(ButtonType::Custom);
        button->setTitle(m_buttonTitles[index]);
        button->setTitleColor(Color::whiteColor());
        button->setTitleShadowColor(Color::white(0, 0.5));
        // The cancel button uses the regular weight, every other button bold.
        button->titleLabel()->setFont(index == static_cast<std::size_t>(m_cancelIndex)
                ? Font::systemFontOfSize(17)
                : Font::boldSystemFontOfSize(17));
        button->setBackgroundColor(Color::white(1, 0.16));
        button->setCornerRadius(6);
        button->setBorder(1, Color::white(1, 0.4));
        const int answer = static_cast<int>(index);
        button->addTarget(TouchUpInside, [this, answer](Control&) { buttonTapped(answer); });
        addSubview(button);
        m_buttons.push_back(button);
    }
    // Escape answers with the cancel button, Return with the last other one (the alert's
    // default); an alert of one button answers both with it.
    if (m_buttons.empty())
        return;
    if (m_cancelIndex >= 0 && m_cancelIndex < static_cast<int>(m_buttons.size()))
        m_buttons[static_cast<std::size_t>(m_cancelIndex)]->addKeyEquivalent(KeyEquivalent::Escape);
    // From the end, the first button that is not cancel takes Return: Cancel then OK gives Return
    // to OK. With no cancel, buttonAtIndex(-1) is nullptr, so the last button matches.
    for (auto button = m_buttons.rbegin(); button != m_buttons.rend(); ++button) {
        if (*button != buttonAtIndex(m_cancelIndex) || m_buttons.size() == 1) {
            (*button)->addKeyEquivalent(KeyEquivalent::Return);
            break;
        }
    }
}

double AlertView::contentBottom() const
{
    const double textWidth = width - 2 * margin;
    // 16 on top, then each non-empty text block's height wrapped to 260 points plus 6.
    double y = 16;
    if (!m_title.empty())
        y += sizeWithFont(m_title, m_titleLabel->font(), {textWidth, 1000}).height + 6;
    if (!m_message.empty())
        y += sizeWithFont(m_message, m_messageLabel->font(), {textWidth, 1000}).height + 6;
    return y;
}

double AlertView::naturalHeight() const
{
    const std::size_t count = m_buttons.size();
    // Two buttons share one row, any other count takes one row each. A 22-high title, no message
    // and three buttons: 16+22+6 = 44, then 44+8+3*51+8 = 213.
    const double rows = count == 2 ? 1 : static_cast<double>(count);
    return contentBottom() + 8 + rows * (buttonHeight + 8) + 8;
}

void AlertView::layoutSubviews()
{
    const double textWidth = width - 2 * margin;
    double y = 16;
    const double titleHeight
        = m_title.empty() ? 0 : sizeWithFont(m_title, m_titleLabel->font(), {textWidth, 1000}).height;
    m_titleLabel->applyFrame({margin, y, textWidth, titleHeight});
    // An empty title gets no height and no gap, so the message moves to the top.
    y += titleHeight + (m_title.empty() ? 0 : 6);
    const double messageHeight
        = m_message.empty() ? 0 : sizeWithFont(m_message, m_messageLabel->font(), {textWidth, 1000}).height;
    m_messageLabel->applyFrame({margin, y, textWidth, messageHeight});
    // Buttons keep to the bottom: two side by side (cancel on the left), else one per row.
    const double panelWidth = frame().width;
    // Buttons are measured up from the frame's bottom, so extra height opens space between text
    // and buttons.
    double bottom = frame().height - 16;
    if (m_buttons.size() == 2) {
        // At width 284 each half is (284-24-8)/2 = 126, the second button starting at x 146.
        const double half = (panelWidth - 2 * margin - 8) / 2;
        m_buttons[0]->applyFrame({margin, bottom - buttonHeight, half, buttonHeight});
        m_buttons[1]->applyFrame({margin + half + 8, bottom - buttonHeight, half, buttonHeight});
        return;
    }
    // Walking backwards puts the last button lowest and the first highest.
    for (auto button = m_buttons.rbegin(); button != m_buttons.rend(); ++button) {
        // The cancel button sits lowest when there are several.
        (*button)->applyFrame({margin, bottom - buttonHeight, panelWidth - 2 * margin, buttonHeight});
        bottom -= buttonHeight + 8;
    }
    // With cancel first among three or more, each button takes its predecessor's frame and cancel
    // takes the lowest: Cancel, A, B ends as A, B, Cancel from top to bottom.
    if (m_buttons.size() > 2 && m_cancelIndex == 0) {
        const Rect lowest = m_buttons.back()->frame();
        for (std::size_t index = m_buttons.size() - 1; index > 0; --index)
            m_buttons[index]->applyFrame(m_buttons[index - 1]->frame());
        m_buttons[0]->applyFrame(lowest);
    }
}

void AlertView::draw(QPainter& painter, const Rect& rect)
{
    QPainterPath path;
    // Inset by 1 so the 2-point stroke stays inside the view's bounds.
    path.addRoundedRect(QRectF(rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2), 10, 10);
    QLinearGradient gradient(0, rect.y, 0, rect.maxY());
    gradient.setColorAt(0, QColor(40, 60, 110, 235));
    gradient.setColorAt(1, QColor(10, 22, 60, 235));
    painter.fillPath(path, gradient);
    painter.strokePath(path, QPen(QColor(255, 255, 255, 220), 2));
}

void AlertView::show()
{
    Window* window = Window::mainWindow();
    // Without a main window, or while already showing, this does nothing.
    if (window == nullptr || m_visible)
        return;
    m_visible = true;
    auto* backdrop = new View({{0, 0}, window->frame().size()});
    backdrop->setBackgroundColor(Color::blackColor().withAlpha(0.4));
    backdrop->setAutoresizingMask(FlexibleSize);
    // The backdrop swallows touches meant for what lies under the alert.
    backdrop->addGestureRecognizer(std::make_unique<TapGestureRecognizer>([](GestureRecognizer&) {}));
    backdrop->setHoldsKeysFromBehind(true);
    window->addSubview(backdrop);
    m_backdrop = backdrop;
    // Laid out before centring so the buttons match the current height.
    layoutSubviews();
    const Rect area = window->applicationFrame();
    // Centred in the application frame; flexible margins keep it centred when the window resizes.
    applyFrame({area.midX() - frame().width / 2, area.midY() - frame().height / 2, frame().width, frame().height});
    setAutoresizingMask(FlexibleMargins);
    window->addSubview(this);
    shown().push_back(this);
    announceForAccessibility();
}

void AlertView::buttonTapped(int index)
{
    if (!m_visible)
        return;
    // The delegate may destroy the alert; the handler and dismissal run only if it still exists.
    std::weak_ptr<int> alive = lifetime();
    if (m_delegate != nullptr)
        m_delegate->clickedButtonAtIndex(*this, index);
    if (!alive.expired() && m_handler)
        m_handler(*this, index);
    if (!alive.expired())
        dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool)
{
    if (!m_visible)
        return;
    // Cleared first so a re-entrant dismissal or tap from the delegate returns early.
    m_visible = false;
    std::erase(shown(), this);
    if (View* backdrop = m_backdrop.get())
        backdrop->removeFromSuperview();
    m_backdrop = {};
    std::weak_ptr<int> alive = lifetime();
    // The delegate hears of dismissal before the panel leaves the window and may destroy it, hence
    // the check.
    if (m_delegate != nullptr)
        m_delegate->didDismissWithButtonIndex(*this, index);
    if (!alive.expired())
        removeFromSuperview();
}

// Returns a copy, so callers may dismiss alerts while walking it.
std::vector<AlertView*> AlertView::visibleAlerts() { return shown(); }

} // namespace orbisend::ui

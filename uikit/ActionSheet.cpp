/*
 * Builds a sheet of buttons that rises from the bottom of a host view over a dimmed backdrop and
 * reports a tap as a button index. The constructor creates the title label and the buttons in
 * answer order and records the destructive and cancel indices. showInView stacks them top to
 * bottom, sizes the sheet to fit and slides it in from below. A tap calls the handler, then
 * dismisses unless the handler destroyed the sheet. draw paints a vertical gradient chosen by the
 * style.
 */
#include "uikit/ActionSheet.h"

#include <QPainter>

#include "uikit/GestureRecognizer.h"

namespace orbisend::ui {

namespace {
constexpr double margin = 20;
constexpr double buttonHeight = 44;
} // namespace

ActionSheet::ActionSheet(const std::string& title, const std::string& cancelButtonTitle,
    const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles, Handler handler)
    : m_handler(std::move(handler))
{
    m_title = new Label;
    m_title->setText(title);
    m_title->setFont(Font::systemFontOfSize(13));
    m_title->setTextColor(Color::whiteColor());
    m_title->setTextAlignment(TextAlignment::Center);
    m_title->setNumberOfLines(0);
    addSubview(m_title);
    // Each button captures its index at creation, which is its slot in m_buttons, so the handler's
    // index matches buttonAtIndex and buttonTitleAtIndex; destructive, two others and cancel give
    // 0, 1, 2 and 3.
    auto add = [this](const std::string& text, const Color& fill, const Color& textColor) {
        auto* button = new Button(ButtonType::Custom);
        button->setTitle(text);
        button->setTitleColor(textColor);
        button->setBackgroundColor(fill);
        button->setCornerRadius(8);
        button->setBorder(1, Color::white(0, 0.4));
        button->titleLabel()->setFont(Font::boldSystemFontOfSize(18));
        const int index = static_cast<int>(m_buttons.size());
        button->addTarget(TouchUpInside, [this, index](Control&) { tapped(index); });
        addSubview(button);
        m_buttons.push_back(button);
    };
    // With an empty destructive title no red button is made and destructiveButtonIndex stays -1.
    if (!destructiveButtonTitle.empty()) {
        m_destructiveIndex = static_cast<int>(m_buttons.size());
        add(destructiveButtonTitle, Color::rgb(0.8, 0.1, 0.1), Color::whiteColor());
    }
    for (const std::string& other : otherButtonTitles)
        add(other, Color::white(0.95), Color::blackColor());
    // Cancel is added last, so it is always the highest index; with an empty title
    // cancelButtonIndex stays -1.
    if (!cancelButtonTitle.empty()) {
        m_cancelIndex = static_cast<int>(m_buttons.size());
        add(cancelButtonTitle, Color::white(0.25), Color::whiteColor());
        m_buttons.back()->addKeyEquivalent(KeyEquivalent::Escape);
    }
}

void ActionSheet::setActionSheetStyle(ActionSheetStyle style)
{
    m_style = style;
    setNeedsDisplay();
}

std::string ActionSheet::buttonTitleAtIndex(int index) const
{
    const Button* button = buttonAtIndex(index);
    return button != nullptr ? button->title() : std::string();
}

Button* ActionSheet::buttonAtIndex(int index) const
{
    // Any index out of range, including the -1 of a missing cancel or destructive button, gives
    // nullptr, and buttonTitleAtIndex then gives an empty string.
    return index >= 0 && index < numberOfButtons() ? m_buttons[static_cast<std::size_t>(index)] : nullptr;
}

void ActionSheet::showInView(View* view)
{
    // A null host or a second call while showing does nothing, so only one backdrop is ever added.
    if (view == nullptr || m_visible)
        return;
    m_visible = true;
    const Rect bounds = view->bounds();
    // The sheet is at most 400 wide and centred; a 768-wide view gives a 400-wide sheet at x 184
    // with 360 for text.
    const double width = std::min(bounds.width, 400.0);
    const double textWidth = width - 2 * margin;
    double y = 12;
    if (!m_title->text().empty()) {
        const double height = sizeWithFont(m_title->text(), m_title->font(), {textWidth, 300}).height;
        m_title->applyFrame({margin, y, textWidth, height});
        y += height + 12;
    }
    for (std::size_t index = 0; index < m_buttons.size(); ++index) {
        // An extra 8 points sets the cancel button apart from the others.
        if (static_cast<int>(index) == m_cancelIndex)
            y += 8;
        m_buttons[index]->applyFrame({margin, y, textWidth, buttonHeight});
        y += buttonHeight + 8;
    }
    // y is now the sheet's height: 12 on top, the title and 12, each button 44 plus 8, the cancel
    // gap and 8 more.
    y += 8;
    auto* backdrop = new View(bounds);
    backdrop->setBackgroundColor(Color::blackColor().withAlpha(0.4));
    backdrop->setAutoresizingMask(FlexibleSize);
    // The empty tap action swallows touches on the backdrop; tapping outside the sheet does not
    // dismiss it.
    backdrop->addGestureRecognizer(std::make_unique<TapGestureRecognizer>([](GestureRecognizer&) {}));
    view->addSubview(backdrop);
    m_backdrop = backdrop;
    const Rect target {(bounds.width - width) / 2, bounds.height - y, width, y};
    // The sheet starts one full height below its bottom-aligned target, so the animation slides it
    // up into view.
    applyFrame(target.offsetBy(0, y));
    setAutoresizingMask(FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
    view->addSubview(this);
    View::animate(0.3, [this, target] { setFrame(target); });
}

void ActionSheet::tapped(int index)
{
    if (!m_visible)
        return;
    // The handler may destroy the sheet; the expired check keeps dismissal from touching a freed
    // object.
    std::weak_ptr<int> alive = lifetime();
    if (m_handler)
        m_handler(*this, index);
    if (!alive.expired())
        dismissWithClickedButtonIndex(index, true);
}

// The index and animated flag are ignored; the backdrop and sheet are removed at once.
void ActionSheet::dismissWithClickedButtonIndex(int, bool)
{
    if (!m_visible)
        return;
    m_visible = false;
    if (View* backdrop = m_backdrop.get())
        backdrop->removeFromSuperview();
    m_backdrop = {};
    removeFromSuperview();
}

void ActionSheet::draw(QPainter& painter, const Rect& rect)
{
    QLinearGradient gradient(0, rect.y, 0, rect.maxY());
    // Only BlackTranslucent is see-through (alpha 200); Default is blue-grey, both black styles
    // run from dark grey to near black.
    const int alpha = m_style == ActionSheetStyle::BlackTranslucent ? 200 : 255;
    gradient.setColorAt(
        0, m_style == ActionSheetStyle::Default ? QColor(90, 100, 120, alpha) : QColor(40, 40, 40, alpha));
    gradient.setColorAt(
        1, m_style == ActionSheetStyle::Default ? QColor(50, 60, 80, alpha) : QColor(10, 10, 10, alpha));
    painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), gradient);
}

} // namespace orbisend::ui

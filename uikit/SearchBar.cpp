/*
 * Builds a bar of fixed 44-point height that holds a text field and a cancel button, and forwards
 * their events to an optional SearchBarDelegate. The private Listener is installed as the field's
 * delegate and turns return and begin-editing into search-bar calls. Target lambdas forward text
 * edits and cancel taps. Every forward checks m_delegate when the event happens, so a delegate can
 * be set or cleared at any time. layoutSubviews splits the width between field and button
 * according to m_showsCancel, and draw paints the bar in the tint or style color.
 */
#include "uikit/SearchBar.h"

#include <QPainter>

#include "foundation/Localization.h"

namespace orbisend::ui {

void drawBarBackground(QPainter& painter, const Rect& rect, const Color& color);

class SearchBar::Listener final : public TextFieldDelegate {
public:
    explicit Listener(SearchBar& bar)
        : m_bar(bar)
    { }
    bool textFieldShouldReturn(TextField&) override
    {
        if (m_bar.m_delegate != nullptr)
            m_bar.m_delegate->searchBarSearchButtonClicked(m_bar);
        return true;
    }
    void textFieldDidBeginEditing(TextField&) override
    {
        if (m_bar.m_delegate != nullptr)
            m_bar.m_delegate->searchBarTextDidBeginEditing(m_bar);
    }

private:
    SearchBar& m_bar;
};

// Only the origin and width of the frame are used; the height is always 44.
SearchBar::SearchBar(const Rect& frame)
    : View({frame.x, frame.y, frame.width, 44})
{
    m_field = new TextField;
    m_field->setBorderStyle(TextBorderStyle::RoundedRect);
    m_field->setFont(Font::systemFontOfSize(15));
    m_field->setReturnKeyType(ReturnKeyType::Search);
    // The field keeps only a raw pointer to its delegate, so the listener is held in m_listener
    // for as long as the bar exists.
    m_listener = std::make_unique<Listener>(*this);
    m_field->setDelegate(m_listener.get());
    m_field->addTarget(EditingChanged, [this](Control&) {
        if (m_delegate != nullptr)
            m_delegate->textDidChange(*this, text());
    });
    m_cancel = new Button(ButtonType::RoundedRect);
    m_cancel->setTitle(localized("Cancel"));
    m_cancel->setHidden(true);
    m_cancel->addTarget(TouchUpInside, [this](Control&) {
        if (m_delegate != nullptr)
            m_delegate->searchBarCancelButtonClicked(*this);
    });
    addSubview(m_field);
    addSubview(m_cancel);
    setAutoresizingMask(FlexibleWidth);
    // Runs once here so both subviews have frames before the first layout pass.
    layoutSubviews();
}

void SearchBar::setText(const std::string& text)
{
    m_field->setText(text);
    // Text set from code is reported through textDidChange just like typed text.
    if (m_delegate != nullptr)
        m_delegate->textDidChange(*this, text);
}

void SearchBar::setShowsCancelButton(bool shows, bool)
{
    m_showsCancel = shows;
    m_cancel->setHidden(!shows);
    layoutSubviews();
}

void SearchBar::setBarStyle(BarStyle style)
{
    m_style = style;
    setNeedsDisplay();
}

void SearchBar::setTintColor(std::optional<Color> tint)
{
    m_tint = tint;
    setNeedsDisplay();
}

void SearchBar::layoutSubviews()
{
    const double cancelWidth = m_showsCancel ? 64 : 0;
    // Example at width 320 with the button shown: the field spans x 8 to 242 (width 234), then a
    // 6-point gap, then the 64-point button at 248. With the button hidden, the field is 304 wide
    // and the button shrinks to zero width at x 312. The max keeps a very narrow bar from giving a
    // negative width.
    m_field->applyFrame({8, 7, std::max(0.0, frame().width - 16 - (m_showsCancel ? cancelWidth + 6 : 0)), 30});
    m_cancel->applyFrame({frame().width - 8 - cancelWidth, 7, cancelWidth, 30});
}

void SearchBar::draw(QPainter& painter, const Rect& rect)
{
    // An explicit tint wins; otherwise the default style uses its fixed color and every other
    // style takes barColor.
    drawBarBackground(painter, rect,
        m_tint.value_or(m_style == BarStyle::Default ? Color::rgb255(178, 190, 205) : barColor(m_style, {})));
}

} // namespace orbisend::ui

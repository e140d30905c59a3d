/*
 * Implements the push button, which shows a title label and an image view filled from per-state
 * maps. Each setter stores a value under a state mask and calls refresh, which resolves the title,
 * colours and image for the current state through lookUp, lays the subviews out again and asks for
 * a redraw; a state change does the same through stateChanged. layoutSubviews centres the image
 * and title together inside the content insets. draw paints the background image or the type's
 * built-in look, then the press effects on top.
 */
#include "uikit/Button.h"

#include <QPainter>
#include <QPainterPath>

namespace orbisend::ui {

Button::Button(ButtonType type, const Rect& frame)
    : Control(frame)
    , m_type(type)
{
    // The subviews are created before the type switch because every case sets the label's font.
    m_imageView = new ImageView;
    m_titleLabel = new Label;
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    switch (type) {
    case ButtonType::Custom:
        m_titleLabel->setFont(Font::boldSystemFontOfSize(15));
        m_titleColors[StateNormal] = Color::whiteColor();
        break;
    case ButtonType::RoundedRect:
        m_titleLabel->setFont(Font::boldSystemFontOfSize(15));
        m_titleColors[StateNormal] = Color::rgb(0.196, 0.31, 0.522);
        m_titleColors[StateHighlighted] = Color::whiteColor();
        break;
    case ButtonType::DetailDisclosure:
    case ButtonType::InfoLight:
    case ButtonType::InfoDark:
    case ButtonType::ContactAdd:
        m_titleLabel->setFont(Font::boldSystemFontOfSize(15));
        // InfoLight gets a white title and the other glyph types system blue; draw also uses this
        // colour to tint the circle and its mark.
        m_titleColors[StateNormal] = type == ButtonType::InfoLight ? Color::whiteColor() : Color::systemBlueColor();
        // Only an empty frame gets the 22 by 22 default; a frame that has a size is kept.
        if (frame.isEmpty())
            applyFrame({frame.x, frame.y, 22, 22});
        break;
    }
    // emplace leaves an existing entry alone, but no case above sets a disabled colour, so each
    // button starts with grey for disabled.
    m_titleColors.emplace(StateDisabled, Color::grayColor());
    // Resolving once here means a new button already shows its normal-state look.
    refresh();
}

template <typename T> std::optional<T> Button::lookUp(const std::map<unsigned, T>& values, unsigned state)
{
    // An entry stored under exactly this mask is preferred.
    if (const auto found = values.find(state); found != values.end())
        return found->second;
    // Selected-and-highlighted falls back to selected, then to highlighted, then to normal.
    for (unsigned bit : {static_cast<unsigned>(StateDisabled), static_cast<unsigned>(StateSelected),
             static_cast<unsigned>(StateHighlighted)}) {
        // The bits are tried in the order disabled, selected, highlighted, so a disabled and
        // selected button takes the disabled value first. Only bits set in state are tried, each
        // as a single-bit key.
        if ((state & bit) != 0)
            if (const auto found = values.find(bit); found != values.end())
                return found->second;
    }
    // Failing all that, the normal entry is used; with no normal entry the result is empty and
    // each getter supplies its own default (empty title, white, clear shadow, null image).
    if (const auto found = values.find(StateNormal); found != values.end())
        return found->second;
    return std::nullopt;
}

void Button::setTitle(const std::string& title, unsigned state)
{
    // Keys are exact masks, so a title set for Selected plus Highlighted is separate from the one
    // for Selected.
    m_titles[state] = title;
    refresh();
}

std::string Button::title(unsigned state) const { return lookUp(m_titles, state).value_or(""); }

void Button::setTitleColor(const Color& color, unsigned state)
{
    m_titleColors[state] = color;
    refresh();
}

Color Button::titleColor(unsigned state) const { return lookUp(m_titleColors, state).value_or(Color::whiteColor()); }

void Button::setTitleShadowColor(const Color& color, unsigned state)
{
    m_shadowColors[state] = color;
    refresh();
}

Color Button::titleShadowColor(unsigned state) const
{
    return lookUp(m_shadowColors, state).value_or(Color::clearColor());
}

void Button::setImage(const Image& image, unsigned state)
{
    m_images[state] = image;
    refresh();
}

Image Button::image(unsigned state) const { return lookUp(m_images, state).value_or(Image {}); }

void Button::setBackgroundImage(const Image& image, unsigned state)
{
    m_backgrounds[state] = image;
    refresh();
}

Image Button::backgroundImage(unsigned state) const { return lookUp(m_backgrounds, state).value_or(Image {}); }

void Button::setContentEdgeInsets(const EdgeInsets& insets)
{
    m_contentInsets = insets;
    // Insets change only the layout; nothing is redrawn here.
    layoutSubviews();
}

void Button::stateChanged()
{
    refresh();
    Control::stateChanged();
}

void Button::refresh()
{
    const unsigned current = state();
    // The current state is resolved through lookUp, so a state with nothing set shows its
    // fallback.
    m_titleLabel->setText(title(current));
    m_titleLabel->setTextColor(titleColor(current));
    m_titleLabel->setShadowColor(titleShadowColor(current));
    m_imageView->setImage(image(current));
    layoutSubviews();
    setNeedsDisplay();
}

void Button::layoutSubviews()
{
    const Rect content = insetRect(bounds(), m_contentInsets);
    const Image shown = m_imageView->image();
    const bool hasTitle = !m_titleLabel->text().empty();
    Size imageSize = shown.size();
    // Images larger than the content shrink, keeping their shape, and are never enlarged; a 100 by
    // 50 image in 40 by 40 content scales by min(0.4, 0.8) = 0.4 to 40 by 20.
    if (imageSize.width > content.width || imageSize.height > content.height) {
        const double scale = std::min(
            content.width / std::max(1.0, imageSize.width), content.height / std::max(1.0, imageSize.height));
        imageSize = {imageSize.width * scale, imageSize.height * scale};
    }
    // The title gets its natural width, capped at the room left beside the image.
    const double titleWidth
        = hasTitle ? std::min(content.width - imageSize.width, m_titleLabel->sizeThatFits({}).width) : 0;
    const double total = imageSize.width + titleWidth;
    // Image and title are centred as one group: with content 100 wide, image 20 and title 40, x
    // starts 20 in.
    double x = content.x + (content.width - total) / 2;
    // A hidden image still gets a frame, zero-sized when the image is null.
    m_imageView->setHidden(shown.isNull());
    m_imageView->applyFrame(
        {x, content.y + (content.height - imageSize.height) / 2, imageSize.width, imageSize.height});
    x += imageSize.width;
    m_titleLabel->setHidden(!hasTitle);
    // A negative width, possible when the insets exceed the bounds, is clamped to zero.
    m_titleLabel->applyFrame({x, content.y, std::max(0.0, titleWidth), content.height});
}

// The given size is ignored. The title size comes from the label's current text, but the image and
// background sizes are always those of the normal state. A RoundedRect button with a 60 by 18
// title, no image and no insets comes to 84 by 37; a background image's size works as a floor.
Size Button::sizeThatFits(Size) const
{
    const Size title = sizeWithFont(m_titleLabel->text(), m_titleLabel->font());
    const Size picture = image(StateNormal).size();
    const Size background = backgroundImage(StateNormal).size();
    Size size {title.width + picture.width + m_contentInsets.left + m_contentInsets.right,
        std::max(title.height, picture.height) + m_contentInsets.top + m_contentInsets.bottom};
    if (m_type == ButtonType::RoundedRect)
        size = {size.width + 24, std::max(size.height + 12, 37.0)};
    return {std::max(size.width, background.width), std::max(size.height, background.height)};
}

void Button::draw(QPainter& painter, const Rect& rect)
{
    const unsigned current = state();
    // A background image for the state replaces the built-in look of every type.
    const Image background = backgroundImage(current);
    if (!background.isNull()) {
        background.draw(painter, rect);
    } else if (m_type == ButtonType::RoundedRect) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect.x + 0.5, rect.y + 0.5, rect.width - 1, rect.height - 1), 9, 9);
        if (isHighlighted()) {
            QLinearGradient gradient(0, rect.y, 0, rect.maxY());
            gradient.setColorAt(0, QColor(5, 140, 245));
            gradient.setColorAt(1, QColor(1, 93, 230));
            painter.fillPath(path, gradient);
        } else {
            painter.fillPath(path, Qt::white);
        }
        painter.strokePath(path, QPen(QColor(160, 160, 170), 1));
    } else if (m_type != ButtonType::Custom) {
        // The small round glyph buttons: a circle with a mark.
        const double side = std::min(rect.width, rect.height) - 2;
        // The circle fits the shorter side less 2, leaving room for the two-point pen.
        const QRectF circle(rect.midX() - side / 2, rect.midY() - side / 2, side, side);
        const QColor tint = titleColor(current).toQColor();
        painter.setPen(QPen(tint, 2));
        // Detail disclosure gets a filled circle with a white mark; the other glyph types get an
        // outline and a tinted mark.
        painter.setBrush(m_type == ButtonType::DetailDisclosure ? QBrush(tint) : QBrush(Qt::NoBrush));
        painter.drawEllipse(circle);
        painter.setPen(QPen(m_type == ButtonType::DetailDisclosure ? Qt::white : tint, 2));
        QFont font;
        // The mark is sized to 70 percent of the circle's side.
        font.setPixelSize(static_cast<int>(side * 0.7));
        font.setBold(true);
        painter.setFont(font);
        // ContactAdd shows a plus, DetailDisclosure its own mark, and both info types an i.
        const char* mark = m_type == ButtonType::ContactAdd ? "+"
            : m_type == ButtonType::DetailDisclosure        ? "\u203A"
                                                            : "i";
        painter.drawText(circle, Qt::AlignCenter, mark);
    }
    // This glow works for every type, over whatever has already been drawn.
    if (isHighlighted() && m_showsTouch) {
        QRadialGradient glow(rect.midX(), rect.midY(), std::min(rect.width, rect.height) / 2);
        glow.setColorAt(0, QColor(255, 255, 255, 200));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), glow);
    }
    // A Custom button with an image but no background darkens by 70 alpha while pressed, even if
    // it has a highlighted image, unless adjustsImageWhenHighlighted is off. Otherwise a Custom
    // button with neither a highlighted background nor a highlighted image gets a lighter overlay
    // in its corner radius.
    if (isHighlighted() && m_type == ButtonType::Custom && background.isNull() && m_adjustsImage
        && !m_imageView->image().isNull()) {
        painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), QColor(0, 0, 0, 70));
    } else if (isHighlighted() && m_type == ButtonType::Custom && !m_backgrounds.contains(StateHighlighted)
        && !m_images.contains(StateHighlighted)) {
        // A button given no pressed look of its own still shows the press.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect.x, rect.y, rect.width, rect.height), cornerRadius(), cornerRadius());
        painter.fillPath(path, QColor(0, 0, 0, 60));
    }
}

std::string Button::accessibilityName() const
{
    // An explicit label wins, then the current state's title, then the normal title.
    if (!accessibilityLabel().empty())
        return accessibilityLabel();
    const std::string shown = currentTitle();
    return shown.empty() ? title() : shown;
}

} // namespace orbisend::ui

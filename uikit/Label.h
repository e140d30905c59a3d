#pragma once

#include <string>

#include "uikit/Font.h"
#include "uikit/View.h"

namespace orbisend::ui {

// Static text: font, colour, alignment, a number of lines (0 for as many as fit), word wrap or
// truncation, an optional shadow. Text is centred vertically; no touches by default.
class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return m_text; }
    void setText(const std::string& text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    Color highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const Color& color);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    Color shadowColor() const { return m_shadowColor; }
    void setShadowColor(const Color& color);
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjustsFontSize = adjusts; }

    Size sizeThatFits(Size size) const override;
    void draw(QPainter& painter, const Rect& rect) override;
    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::Text; }
    std::string accessibilityName() const override
    {
        return accessibilityLabel().empty() ? m_text : accessibilityLabel();
    }

private:
    std::string m_text;
    Font m_font = Font::systemFontOfSize(17);
    Color m_textColor = Color::blackColor();
    Color m_highlightedTextColor = Color::whiteColor();
    bool m_highlighted = false;
    TextAlignment m_alignment = TextAlignment::Left;
    int m_lines = 1;
    LineBreakMode m_lineBreakMode = LineBreakMode::TruncateTail;
    Color m_shadowColor = Color::clearColor();
    Size m_shadowOffset {0, -1};
    bool m_adjustsFontSize = false;
};

// Draws text in a rectangle the way labels do; shared by the controls that draw their own text.
void drawText(QPainter& painter, const std::string& text, const Font& font, const Color& color, const Rect& rect,
    TextAlignment alignment, int lines, LineBreakMode mode, const Color& shadow = Color::clearColor(),
    Size shadowOffset = {});

} // namespace orbisend::ui

/*
 * Keeps text attributes and redraws on each change, leaving the work to two routines shared with
 * other controls. layOut breaks text into display lines for a width, a line limit and a height.
 * drawText paints those lines as a vertically centred block, each with an optional shadow drawn
 * underneath. sizeThatFits measures through sizeWithFont, either on one unbounded line or wrapped
 * within the given width and line count.
 */
#include "uikit/Label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace orbisend::ui {

Label::Label(const Rect& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

void Label::setText(const std::string& text)
{
    // Setting the same text again skips the redraw.
    if (m_text == text)
        return;
    m_text = text;
    setNeedsDisplay();
}

void Label::setFont(const Font& font)
{
    m_font = font;
    setNeedsDisplay();
}

void Label::setTextColor(const Color& color)
{
    m_textColor = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(const Color& color)
{
    m_highlightedTextColor = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    // Negative counts become 0, which means as many lines as fit.
    m_lines = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode)
{
    m_lineBreakMode = mode;
    setNeedsDisplay();
}

void Label::setShadowColor(const Color& color)
{
    m_shadowColor = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(Size offset)
{
    m_shadowOffset = offset;
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const
{
    // A single line is measured unbounded and clipped, so the natural width comes back whatever
    // size is offered.
    if (m_lines == 1)
        return sizeWithFont(m_text, m_font, {1e6, 1e6}, LineBreakMode::Clip);
    // A zero or negative offered width means unbounded. The height limit is lines × line height,
    // so 3 lines at a line height of 20 cap it at 60, and 0 lines leave it unbounded.
    const double width = size.width > 0 ? size.width : 1e6;
    const double height = m_lines > 0 ? m_lines * m_font.lineHeight() : 1e6;
    return sizeWithFont(m_text, m_font, {width, height}, LineBreakMode::WordWrap);
}

void Label::draw(QPainter& painter, const Rect& rect)
{
    Font font = m_font;
    // Shrinks a copy of the font one point at a time until the text fits the width, stopping at 8
    // points even if it still overflows. For example, 17 points at 150 wide in a 120-wide rect
    // steps down to the first size that fits. m_font itself is never changed.
    if (m_adjustsFontSize && m_lines == 1) {
        while (font.size > 8 && sizeWithFont(m_text, font, {1e6, 1e6}, LineBreakMode::Clip).width > rect.width)
            font.size -= 1;
    }
    drawText(painter, m_text, font, m_highlighted ? m_highlightedTextColor : m_textColor, rect, m_alignment, m_lines,
        m_lineBreakMode, m_shadowColor, m_shadowOffset);
}

namespace {

// Lays text out in lines within width; at most maxLines (0: no limit) and, when clipping, as many
// as fit in the height. The last line is elided when text remains.
QStringList layOut(
    const QString& text, const QFont& font, double width, int maxLines, double height, LineBreakMode mode)
{
    const QFontMetricsF metrics(font);
    QStringList lines;
    // Counts the lines that fit vertically, at least one. A height of 60 with spacing 20 gives
    // floor(60.5 / 20) = 3, and the 0.5 lets 59.6 still count as 3. An explicit maxLines can only
    // lower this.
    const bool single = maxLines == 1;
    const int fitting = std::max(1, static_cast<int>(std::floor((height + 0.5) / metrics.lineSpacing())));
    const int limit = maxLines == 0 ? fitting : std::min(maxLines, fitting);
    // One line, with newlines turned into spaces. Head and middle truncation elide left and
    // middle, the clip and wrap modes draw the whole line for the painter to clip, and every other
    // mode elides at the end.
    if (single) {
        QString line = text;
        line.replace('\n', ' ');
        Qt::TextElideMode elide = Qt::ElideRight;
        if (mode == LineBreakMode::TruncateHead)
            elide = Qt::ElideLeft;
        else if (mode == LineBreakMode::TruncateMiddle)
            elide = Qt::ElideMiddle;
        else if (mode == LineBreakMode::Clip || mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap)
            elide = Qt::ElideNone;
        lines << (elide == Qt::ElideNone ? line : metrics.elidedText(line, elide, width));
        return lines;
    }
    // A layout breaks lines only at the line separator: a "\n" in the text must start a new line.
    QString prepared = text;
    prepared.replace('\n', QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    // CharacterWrap may break inside words. Every other mode breaks at word boundaries and falls
    // back to breaking anywhere only for words wider than the line.
    option.setWrapMode(
        mode == LineBreakMode::CharacterWrap ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // On the last allowed line, all remaining text from this line's start is joined with
        // spaces and elided to the width, so overflow shows as a trailing ellipsis rather than
        // being dropped.
        if (lines.size() + 1 == limit) {
            QString rest = prepared.mid(line.textStart());
            rest.replace(QChar::LineSeparator, ' ');
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trimming drops the spaces and separators at the break so alignment isn't thrown off.
        lines << prepared.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

void drawText(QPainter& painter, const std::string& text, const Font& font, const Color& color, const Rect& rect,
    TextAlignment alignment, int lines, LineBreakMode mode, const Color& shadow, Size shadowOffset)
{
    // Empty text or an empty rect draws nothing.
    if (text.empty() || rect.isEmpty())
        return;
    const QFont qFont = font.toQFont();
    const QFontMetricsF metrics(qFont);
    const QStringList laidOut = layOut(QString::fromStdString(text), qFont, rect.width, lines, rect.height, mode);
    const double lineHeight = metrics.lineSpacing();
    const double total = lineHeight * laidOut.size();
    // Centres the block. Two lines of 20 in a 60-high rect start 10 below the top. A single line
    // taller than the rect starts above its top.
    double y = rect.y + (rect.height - total) / 2;
    painter.save();
    painter.setFont(qFont);
    // Alignments other than Center and Right draw flush left.
    const Qt::Alignment horizontal = alignment == TextAlignment::Center ? Qt::AlignHCenter
        : alignment == TextAlignment::Right                             ? Qt::AlignRight
                                                                        : Qt::AlignLeft;
    for (const QString& line : laidOut) {
        const QRectF area(rect.x, y, rect.width, lineHeight);
        // The shadow is drawn first so the text lands on top of it.
        if (!shadow.isClear()) {
            painter.setPen(shadow.toQColor());
            painter.drawText(
                area.translated(shadowOffset.width, shadowOffset.height), horizontal | Qt::AlignVCenter, line);
        }
        painter.setPen(color.toQColor());
        painter.drawText(area, horizontal | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    painter.restore();
}

} // namespace orbisend::ui

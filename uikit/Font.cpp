/*
 * Maps the toolkit's Font to a QFont and measures text with Qt font metrics. fontWithName splits a
 * style suffix off the name. toQFont sends common phone families to the sans-serif hint.
 * sizeWithFont lays the text out with Qt's bounding rectangle, rounds up, and clips the height to
 * whole lines.
 */
#include "uikit/Font.h"

#include <QFontMetricsF>
#include <QString>
#include <cmath>

namespace orbisend::ui {

Font Font::fontWithName(const std::string& name, double size)
{
    Font font {name, size, false, false};
    // Splits at the last dash: "Arial-BoldItalic" gives family "Arial", bold and italic. A name
    // with no dash stays whole and plain.
    const auto dash = name.rfind('-');
    if (dash != std::string::npos) {
        const std::string style = name.substr(dash + 1);
        font.family = name.substr(0, dash);
        font.bold = style.find("Bold") != std::string::npos;
        font.italic = style.find("Italic") != std::string::npos || style.find("Oblique") != std::string::npos;
    }
    return font;
}

QFont Font::toQFont() const
{
    QFont font;
    // Designs name phone fonts that Linux rarely has; the sans-serif default keeps metrics close.
    if (!family.empty() && family != "Helvetica" && family != "HelveticaNeue" && family != "Arial")
        font.setFamily(QString::fromStdString(family));
    else
        font.setStyleHint(QFont::SansSerif);
    // Rounds to whole pixels, at least 1: a size of 0.4 becomes 1 pixel.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

double Font::lineHeight() const { return QFontMetricsF(toQFont()).lineSpacing(); }

Size sizeWithFont(const std::string& text, const Font& font, Size constraint, LineBreakMode mode)
{
    const QFontMetricsF metrics(font.toQFont());
    const QString string = QString::fromStdString(text);
    const bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap;
    int flags = Qt::AlignLeft | Qt::AlignTop;
    if (wraps)
        flags |= (mode == LineBreakMode::WordWrap ? Qt::TextWordWrap : Qt::TextWrapAnywhere);
    // Modes that do not wrap get a 1e6 width so the text stays on one line; the width is then
    // clamped to the constraint.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, wraps ? constraint.width : 1e6, 1e6), flags, string);
    double width = std::ceil(std::min(bounds.width(), constraint.width));
    double height = std::ceil(bounds.height());
    if (height > constraint.height) {
        // Only whole lines fit.
        const double line = metrics.lineSpacing();
        // Example: lines of 20, a 50-point limit and 80 points of text give floor(2.5) × 20 = 40.
        height = std::floor(constraint.height / line) * line;
    }
    // Empty text measures zero by zero, whatever the metrics returned.
    if (string.isEmpty())
        width = 0, height = 0;
    return {width, height};
}

} // namespace orbisend::ui

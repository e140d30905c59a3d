#pragma once

#include <QFont>
#include <string>

#include "uikit/Geometry.h"

namespace orbisend::ui {

enum class TextAlignment { Left, Center, Right };
enum class LineBreakMode { WordWrap, CharacterWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// A font by family and size in points. "Helvetica", "Arial" and the system font map to the
// machine's sans-serif family; a "-Bold" suffix on the name ("Arial-Bold") asks for bold.
struct Font {
    std::string family;
    double size = 17;
    bool bold = false;
    bool italic = false;

    static Font systemFontOfSize(double size) { return {"", size, false, false}; }
    static Font boldSystemFontOfSize(double size) { return {"", size, true, false}; }
    static Font italicSystemFontOfSize(double size) { return {"", size, false, true}; }
    static Font fontWithName(const std::string& name, double size);

    double lineHeight() const;
    QFont toQFont() const;
    friend bool operator==(const Font&, const Font&) = default;
};

// The size text needs when laid out in font within constraint (the width wraps, the height
// clips to whole lines), like the classic sizeWithFont:constrainedToSize:lineBreakMode:.
Size sizeWithFont(const std::string& text, const Font& font, Size constraint = {1e6, 1e6},
    LineBreakMode mode = LineBreakMode::WordWrap);

} // namespace orbisend::ui

#pragma once

#include <optional>

#include "uikit/Color.h"

namespace orbisend::ui {

enum class BarStyle { Default, Black, BlackTranslucent };

// The colour a bar is drawn in, from its style and optional tint.
inline Color barColor(BarStyle style, const std::optional<Color>& tint)
{
    if (tint)
        return *tint;
    switch (style) {
    case BarStyle::Default:
        return Color::rgb255(109, 132, 162);
    case BarStyle::Black:
        return Color::rgb255(20, 20, 20);
    case BarStyle::BlackTranslucent:
        return Color::rgb255(0, 0, 0, 0.7);
    }
    return Color::blackColor();
}

} // namespace orbisend::ui

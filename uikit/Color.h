/*
 * A plain value type holding four double channels, with named colours, a 0..255 constructor and
 * conversions to and from QColor; equality compares all four channels exactly.
 */
#pragma once

#include <QColor>

namespace orbisend::ui {

// A colour as fractions 0..1 with alpha, the way screens state their colours.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    // With alpha 0, a default-constructed colour is fully transparent black.
    double alpha = 0;

    static Color rgb(double red, double green, double blue, double alpha = 1.0) { return {red, green, blue, alpha}; }
    // From 0..255 components, as many designs give them.
    static Color rgb255(int red, int green, int blue, double alpha = 1.0)
    {
        // Each channel is divided by 255: rgb255(255, 128, 0) gives 1, about 0.502, and 0.
        return {red / 255.0, green / 255.0, blue / 255.0, alpha};
    }
    static Color white(double whiteLevel, double alpha = 1.0) { return {whiteLevel, whiteLevel, whiteLevel, alpha}; }

    static Color clearColor() { return {0, 0, 0, 0}; }
    static Color blackColor() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color greenColor() { return {0, 1, 0, 1}; }
    // The tint of selected rows and links.
    static Color systemBlueColor() { return {0.0, 0.478, 1.0, 1}; }
    // The grouped tables' background.
    static Color groupTableViewBackgroundColor() { return rgb255(197, 204, 212); }

    Color withAlpha(double newAlpha) const { return {red, green, blue, newAlpha}; }
    // Only alpha counts, so a colour with any channels and zero alpha is clear.
    bool isClear() const { return alpha <= 0.0; }
    // Channels are narrowed to float for Qt.
    QColor toQColor() const { return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha)); }
    static Color fromQColor(const QColor& color)
    {
        return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
    }

    // The comparison is exact on doubles, so grayColor() (0.5) does not equal rgb255(128, 128,
    // 128) (about 0.502).
    friend bool operator==(const Color&, const Color&) = default;
};

} // namespace orbisend::ui

/*
 * Value types for geometry in points: Point, Size, Rect and EdgeInsets, each compared member by
 * member. Rect has edge and centre accessors, containment and intersection tests, and offset or
 * inset copies. insetRect applies per-edge insets with the size clamped at zero.
 */
#pragma once

#include <algorithm>

namespace orbisend::ui {

// Points, sizes and rectangles in points, the unit every frame of the toolkit is given in.
// Doubles, so that layouts computed from fractions keep their value when read back.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Rect() = default;
    Rect(double originX, double originY, double sizeWidth, double sizeHeight)
        : x(originX)
        , y(originY)
        , width(sizeWidth)
        , height(sizeHeight)
    { }
    Rect(Point origin, Size size)
        : x(origin.x)
        , y(origin.y)
        , width(size.width)
        , height(size.height)
    { }

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point center() const { return {midX(), midY()}; }
    // A zero or negative width or height counts as empty.
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Half-open: Rect(0,0,10,10) contains (0,0) but not (10,5).
    bool contains(Point point) const { return point.x >= x && point.x < maxX() && point.y >= y && point.y < maxY(); }
    bool intersects(const Rect& other) const
    {
        // An empty rect never intersects, even one lying inside the other. Edges that only touch,
        // such as x 0–10 and 10–20, do not intersect.
        return !isEmpty() && !other.isEmpty() && x < other.maxX() && other.x < maxX() && y < other.maxY()
            && other.y < maxY();
    }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Not clamped: insetting a 10-wide rect by 6 gives width -2, which isEmpty reports as empty.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

inline Rect insetRect(const Rect& rect, const EdgeInsets& insets)
{
    // Clamped: width 10 with left and right insets of 8 gives width 0, and the origin still moves
    // by the left inset.
    return {rect.x + insets.left, rect.y + insets.top, std::max(0.0, rect.width - insets.left - insets.right),
        std::max(0.0, rect.height - insets.top - insets.bottom)};
}

} // namespace orbisend::ui

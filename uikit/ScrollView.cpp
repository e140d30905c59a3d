/*
 * Keeps the content offset in the bounds origin and lets the wheel, keys, finger drags and zoom
 * all move it the same way: compute a wanted offset, usually clamp it to the content size plus
 * insets, set the bounds origin and call didScroll to fire onScroll. Zooming resizes one chosen
 * view from its unscaled base size and makes that size the content size. Drags may pull past the
 * ends at half pace, and touch end springs the offset back with an animated setContentOffset.
 */
#include "uikit/ScrollView.h"

#include <cmath>

#include "foundation/RunLoop.h"
#include "uikit/Animator.h"

namespace orbisend::ui {

ScrollView::ScrollView(const Rect& frame)
    : View(frame)
{ }

// Re-clamps the offset so shrinking content does not leave the view past its end, except mid-drag,
// where the pulled-past offset must survive.
void ScrollView::setContentSize(Size size)
{
    m_contentSize = size;
    if (!m_dragging)
        setBoundsOrigin(clampedOffset(contentOffset()));
}

Point ScrollView::clampedOffset(Point offset) const
{
    // The upper limit never falls below the lower one: content 300 high in a 500 frame with no
    // insets gives max(0, -200) = 0, pinning the offset at 0, while content 1000 high gives 500.
    const double maxX = std::max(-m_inset.left, m_contentSize.width + m_inset.right - frame().width);
    const double maxY = std::max(-m_inset.top, m_contentSize.height + m_inset.bottom - frame().height);
    return {std::clamp(offset.x, -m_inset.left, maxX), std::clamp(offset.y, -m_inset.top, maxY)};
}

void ScrollView::setContentOffset(Point offset, bool animated)
{
    if (!animated) {
        setBoundsOrigin(offset);
        didScroll();
        return;
    }
    // Offsets have no animator track of their own: step them on the loop's clock instead.
    const Point from = contentOffset();
    // Eighteen steps over 0.3 s with smoothstep easing; at t = 0.5 the eased value is 0.5,
    // halfway.
    const int steps = 18;
    // Each posted step checks this, so steps that fire after the view is destroyed do nothing.
    auto alive = lifetime();
    for (int step = 1; step <= steps; ++step) {
        const double t = static_cast<double>(step) / steps;
        const double eased = t * t * (3 - 2 * t);
        const Point at {from.x + (offset.x - from.x) * eased, from.y + (offset.y - from.y) * eased};
        // Without a main loop the offset jumps straight to the target.
        if (!RunLoop::hasMain()) {
            setBoundsOrigin(offset);
            didScroll();
            return;
        }
        RunLoop::main().postAfter(0.3 * t, [this, alive, at] {
            if (alive.expired())
                return;
            setBoundsOrigin(at);
            didScroll();
        });
    }
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated)
{
    Point offset = contentOffset();
    // Moves only as far as needed: with a frame 400 high at offset 0, a rect at y 500 and 50 high
    // gives offset.y 150, aligning its bottom.
    if (rect.y < offset.y)
        offset.y = rect.y;
    else if (rect.maxY() > offset.y + frame().height)
        offset.y = rect.maxY() - frame().height;
    if (rect.x < offset.x)
        offset.x = rect.x;
    else if (rect.maxX() > offset.x + frame().width)
        offset.x = rect.maxX() - frame().width;
    setContentOffset(clampedOffset(offset), animated);
}

void ScrollView::didScroll()
{
    if (onScroll)
        onScroll(*this);
}

void ScrollView::setViewForZooming(View* view)
{
    m_zoomView = view;
    // The base size is the frame undone by the current zoom: a view 800 wide set at zoom 2 gets a
    // base width of 400.
    m_zoomBaseSize = view != nullptr ? Size {view->frame().width / m_zoom, view->frame().height / m_zoom} : Size {};
}

void ScrollView::setZoomScale(double scale, bool animated)
{
    // Taking the max keeps std::clamp's bounds in order when the maximum is set below the minimum,
    // so the scale then clamps to the minimum.
    scale = std::clamp(scale, m_minimumZoom, std::max(m_minimumZoom, m_maximumZoom));
    m_zoom = scale;
    if (m_zoomView != nullptr) {
        const Rect target {0, 0, m_zoomBaseSize.width * scale, m_zoomBaseSize.height * scale};
        if (animated)
            View::animate(0.3, [&] { m_zoomView->setFrame(target); });
        else
            m_zoomView->setFrame(target);
        // The content size changes at once, even when the frame animates.
        setContentSize(target.size());
    }
    if (onZoom)
        onZoom(*this);
}

void ScrollView::zoomToRect(const Rect& rect, bool animated)
{
    double scale = m_maximumZoom;
    if (!rect.isEmpty())
        scale = std::min(frame().width / rect.width, frame().height / rect.height);
    setZoomScale(scale, animated);
    // Uses m_zoom after setZoomScale has clamped it, so the centring follows the scale actually
    // applied.
    const Point middle {rect.midX() * m_zoom, rect.midY() * m_zoom};
    setContentOffset(clampedOffset({middle.x - frame().width / 2, middle.y - frame().height / 2}), false);
}

void ScrollView::layoutSubviews()
{
    View::layoutSubviews();
    // Only an autoresizing zoom view at zoom 1 has its base size re-taken after layout.
    if (m_zoomView == nullptr || m_zoom != 1.0 || m_zoomView->autoresizingMask() == AutoresizingNone)
        return;
    m_zoomBaseSize = m_zoomView->frame().size();
    setContentSize(m_zoomBaseSize);
}

void ScrollView::zoomAround(double scale, Point at)
{
    const double before = m_zoom;
    const Point offset = contentOffset();
    // The content point under the pointer, in unscaled terms.
    const Point anchor {(at.x) / before, (at.y) / before};
    setZoomScale(scale, false);
    const Point inView {at.x - offset.x, at.y - offset.y};
    setContentOffset(clampedOffset({anchor.x * m_zoom - inView.x, anchor.y * m_zoom - inView.y}), false);
}

bool ScrollView::scrollWheel(Point at, double dx, double dy, bool zoomModifier)
{
    const bool zoomable = m_zoomView != nullptr && m_maximumZoom > m_minimumZoom;
    if (zoomable && (zoomModifier || m_wheelZooms)) {
        if (dy == 0)
            return true;
        // The zoom factor grows smoothly with the wheel: dy 120 gives 1.0015^120, about 1.197.
        zoomAround(m_zoom * std::pow(1.0015, dy), at);
        return true;
    }
    if (!m_scrollEnabled)
        return false;
    const Point wanted = clampedOffset({contentOffset().x - dx, contentOffset().y - dy});
    // At a limit the wheel event is reported unhandled, and onWheelPastEnd fires only for negative
    // dy, which raises the offset toward the end.
    if (wanted == contentOffset()) {
        if (dy < 0 && onWheelPastEnd)
            onWheelPastEnd(*this);
        return false;
    }
    setBoundsOrigin(wanted);
    didScroll();
    return true;
}

bool ScrollView::keyPressed(int key, Qt::KeyboardModifiers modifiers, const std::string& text)
{
    if (!m_scrollEnabled || (modifiers & (Qt::ControlModifier | Qt::AltModifier)) != 0)
        return View::keyPressed(key, modifiers, text);
    // A page keeps one line of the last one in view.
    const double line = 40;
    // A 500-high frame pages by 460; a frame 60 high still pages by a full line of 40.
    const double page = std::max(line, frame().height - line);
    const Point offset = contentOffset();
    Point wanted = offset;
    switch (key) {
    case Qt::Key_PageDown:
        wanted.y += page;
        break;
    case Qt::Key_PageUp:
        wanted.y -= page;
        break;
    case Qt::Key_Home:
        wanted.y = -m_inset.top;
        break;
    case Qt::Key_End:
        // Aims past the end on purpose; the clamp below brings it to the last offset.
        wanted.y = m_contentSize.height + m_inset.bottom;
        break;
    case Qt::Key_Down:
        wanted.y += line;
        break;
    case Qt::Key_Up:
        wanted.y -= line;
        break;
    default:
        return View::keyPressed(key, modifiers, text);
    }
    wanted = clampedOffset(wanted);
    if (wanted != offset) {
        setBoundsOrigin(wanted);
        didScroll();
    }
    // Handled even when already at the limit, so the key does not travel further.
    return true;
}

bool ScrollView::pinch(Point at, double factor)
{
    if (m_zoomView == nullptr || m_maximumZoom <= m_minimumZoom)
        return false;
    zoomAround(m_zoom * factor, at);
    return true;
}

void ScrollView::touchesBegan(const Touch& touch)
{
    View::touchesBegan(touch);
    m_dragging = false;
    m_moved = false;
    // Touch locations move with the offset; track in the widget's own terms.
    m_touchStart = {touch.location.x - contentOffset().x, touch.location.y - contentOffset().y};
    m_offsetStart = contentOffset();
}

void ScrollView::touchesMoved(const Touch& touch)
{
    View::touchesMoved(touch);
    if (!m_scrollEnabled)
        return;
    const Point local {touch.location.x - contentOffset().x, touch.location.y - contentOffset().y};
    const double dx = local.x - m_touchStart.x;
    const double dy = local.y - m_touchStart.y;
    // Movements under 6 points are not drags, so a tap stays a tap.
    if (!m_moved && std::hypot(dx, dy) < 6)
        return;
    m_moved = true;
    m_dragging = true;
    Point wanted {m_offsetStart.x - dx, m_offsetStart.y - dy};
    const Point clamped = clampedOffset(wanted);
    // Past either end the content follows at half the finger's pace.
    wanted = {clamped.x + (wanted.x - clamped.x) / 2, clamped.y + (wanted.y - clamped.y) / 2};
    // Content no wider than the frame never rubber-bands sideways.
    if (m_contentSize.width <= frame().width)
        wanted.x = clamped.x;
    setBoundsOrigin(wanted);
    didScroll();
}

void ScrollView::touchesEnded(const Touch& touch)
{
    View::touchesEnded(touch);
    if (!m_dragging)
        return;
    m_dragging = false;
    // This view never coasts after release, so willDecelerate is always false.
    if (onEndDragging)
        onEndDragging(*this, false);
    const Point clamped = clampedOffset(contentOffset());
    // Springs back over the animated steps when the drag ended past an end.
    if (clamped != contentOffset())
        setContentOffset(clamped, true);
}

void ScrollView::touchesCancelled(const Touch& touch)
{
    View::touchesCancelled(touch);
    // A cancel clears only the drag flag; it neither calls onEndDragging nor springs back.
    m_dragging = false;
}

} // namespace orbisend::ui

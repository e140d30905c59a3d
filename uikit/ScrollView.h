#pragma once

#include <functional>

#include "uikit/View.h"

namespace orbisend::ui {

// A view that shows part of a larger content: drag to move the content offset (clamped to the
// content size, with some give while dragging past the ends), and zoom one content view between
// minimum and maximum scales. Callers hear scrolling through the callbacks.
class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin(); }
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return m_inset; }
    void setContentInset(const EdgeInsets& inset) { m_inset = inset; }
    void scrollRectToVisible(const Rect& rect, bool animated);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool isDragging() const { return m_dragging; }
    void flashScrollIndicators() { }

    double minimumZoomScale() const { return m_minimumZoom; }
    void setMinimumZoomScale(double scale) { m_minimumZoom = scale; }
    double maximumZoomScale() const { return m_maximumZoom; }
    void setMaximumZoomScale(double scale) { m_maximumZoom = scale; }
    double zoomScale() const { return m_zoom; }
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that rect (in the zoomed view's unscaled coordinates) fills the view; an empty
    // rect zooms to the maximum around its point.
    void zoomToRect(const Rect& rect, bool animated);
    // Sets the zoom keeping the content point under at (in this view's coordinates) in place.
    void zoomAround(double scale, Point at);
    // Whether the wheel zooms (without Ctrl) instead of scrolling, for pictures.
    bool wheelZooms() const { return m_wheelZooms; }
    void setWheelZooms(bool zooms) { m_wheelZooms = zooms; }
    // The view that zooming scales; its unscaled size is taken when it is set.
    void setViewForZooming(View* view);
    View* viewForZooming() const { return m_zoomView; }

    std::function<void(ScrollView&)> onScroll;
    std::function<void(ScrollView&, bool willDecelerate)> onEndDragging;
    // The wheel turned on towards the end while the content is at its end: a wheel cannot pull
    // past the end as a finger can, so this stands for that pull and its release.
    std::function<void(ScrollView&)> onWheelPastEnd;
    std::function<void(ScrollView&)> onZoom;

    bool wantsTouches() const override { return true; }
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;
    // A zoomed view that stretches with the scroll view (at zoom 1) is zoomed from its new size.
    void layoutSubviews() override;
    bool scrollWheel(Point at, double dx, double dy, bool zoomModifier) override;
    // Page Up and Down, Home and End (and Up and Down, a line at a time, where a subclass leaves them).
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers, const std::string& text) override;
    bool pinch(Point at, double factor) override;

protected:
    Point clampedOffset(Point offset) const;
    virtual void didScroll();
    // Whether the last touch sequence moved far enough to count as a drag.
    bool movedDuringTouch() const { return m_moved; }

private:
    Size m_contentSize;
    EdgeInsets m_inset;
    bool m_scrollEnabled = true;
    bool m_dragging = false;
    bool m_moved = false;
    Point m_touchStart;
    Point m_offsetStart;
    double m_minimumZoom = 1;
    double m_maximumZoom = 1;
    double m_zoom = 1;
    View* m_zoomView = nullptr;
    bool m_wheelZooms = false;
    Size m_zoomBaseSize;
};

} // namespace orbisend::ui

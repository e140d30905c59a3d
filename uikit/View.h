#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/Color.h"
#include "uikit/Geometry.h"

class QPainter;

namespace orbisend::ui {

class GestureRecognizer;
class Window;

// How a view follows its superview's size changes (the classic autoresizing flags).
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1u << 0,
    FlexibleWidth = 1u << 1,
    FlexibleRightMargin = 1u << 2,
    FlexibleTopMargin = 1u << 3,
    FlexibleHeight = 1u << 4,
    FlexibleBottomMargin = 1u << 5,
    FlexibleSize = FlexibleWidth | FlexibleHeight,
    FlexibleMargins = FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
};

// How many pixels of the widgets stand for one point: the window's content scale. One device
// screen per process, so the toolkit keeps one value; the window sets it when it is resized.
double pointScale();

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

// What a view is to assistive technology (a screen reader over the desktop's accessibility bus).
enum class AccessibilityRole {
    None,
    Text,
    Image,
    Button,
    CheckBox,
    ListItem,
    List,
    Slider,
    TextField,
    ProgressBar,
    Alert
};
struct AccessibilityState {
    bool disabled = false;
    bool selected = false;
    bool checkable = false;
    bool checked = false;
};
struct AccessibilityValue {
    double value = 0;
    double minimum = 0;
    double maximum = 1;
};

// frame turned over left to right inside a width: where it goes in a right-to-left layout.
inline Rect mirroredFrame(const Rect& frame, double width)
{
    return {width - frame.x - frame.width, frame.y, frame.width, frame.height};
}
// Whether the application's language runs right to left (Qt's layout direction).
bool layoutIsRightToLeft();

// One touch as the view sees it: where, in the view's own coordinates, and how many taps in a row.
struct Touch {
    Point location;
    int tapCount = 1;
    double timestamp = 0;
};

// A rectangle of the screen with its frame in points, alpha, hidden flag, tag, background colour
// and sub-views. A Qt widget draws it; the view tree owns its sub-views (a removed view is
// destroyed on the next run-loop turn unless it was added again). Hidden views and views with
// alpha below 0.01 are not drawn and take no touches, as do views with user interaction off.
class View {
public:
    explicit View(const Rect& frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame); // animatable
    // The visible part in the view's own coordinates; its origin moves when a scroll view scrolls.
    Rect bounds() const { return {m_boundsOrigin.x, m_boundsOrigin.y, m_frame.width, m_frame.height}; }
    void setBoundsOrigin(Point origin);
    Point center() const { return m_frame.center(); }
    void setCenter(Point center);

    double alpha() const { return m_alpha; }
    void setAlpha(double alpha); // animatable
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& color);
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled);
    // A modal backdrop: the keys a window answers (Escape, Return, Back) reach nothing behind it,
    // as taps do not.
    bool holdsKeysFromBehind() const { return m_holdsKeysFromBehind; }
    void setHoldsKeysFromBehind(bool holds) { m_holdsKeysFromBehind = holds; }
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    // Rounded corners and a border, drawn around the background.
    void setCornerRadius(double radius);
    double cornerRadius() const { return m_cornerRadius; }
    void setBorder(double width, const Color& color);
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { m_exclusiveTouch = exclusive; }

    // The tree. addSubview takes ownership (and moves the view from any other superview).
    void addSubview(View* view);
    void insertSubview(View* view, std::size_t index);
    void insertSubviewBelow(View* view, View* sibling);
    void insertSubviewAbove(View* view, View* sibling);
    void bringSubviewToFront(View* view);
    void sendSubviewToBack(View* view);
    // Detaches from the superview; the view is destroyed on the next turn of the main run loop
    // unless it has been added to a view again by then (or is owned by a view controller).
    void removeFromSuperview();
    // Detaches from the superview and hands ownership to the caller.
    std::unique_ptr<View> takeFromSuperview();
    View* superview() const { return m_superview; }
    const std::vector<View*>& subviews() const { return m_subviews; }
    bool isDescendantOf(const View* view) const;
    // This view or the first descendant (depth first, in order) with the tag.
    View* viewWithTag(int tag);
    Window* window() const;

    // Converts between this view's coordinates and another view's (or the window's, when null).
    Point convertPointTo(Point point, const View* view) const;
    Rect convertRectTo(const Rect& rect, const View* view) const;
    // Is the view actually on screen: in a window, and it and all its ancestors shown.
    bool isVisibleOnScreen() const;

    // Layout: called after the size changed, once the sub-views were autoresized.
    virtual void layoutSubviews() { }
    void setNeedsLayout();
    void layoutIfNeeded();
    void setNeedsDisplay();
    virtual Size sizeThatFits(Size size) const { return size.width > 0 ? m_frame.size() : m_frame.size(); }
    void sizeToFit();

    void addGestureRecognizer(std::unique_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(GestureRecognizer* recognizer);
    const std::vector<std::unique_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // Marks the view as owned elsewhere (a view controller, a bar item): a destroyed superview
    // then detaches it instead of destroying it.
    void setOwnedExternally(bool owned) { m_ownedExternally = owned; }
    bool isOwnedExternally() const { return m_ownedExternally; }

    // The widget behind the view, for embedding Qt widgets and for screenshots.
    QWidget* widget() const { return m_widget; }

    // Animations: property changes made inside changes() move from their current values to the
    // new ones over duration on the main run loop's clock; completion runs at the end.
    static void animate(
        double duration, const std::function<void()>& changes, std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, const std::function<void()>& changes,
        std::function<void(bool finished)> completion = {});

    // Called by the widget and by touch delivery; subclasses override the touch methods.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);
    // Whether a touch that lands here stays here (controls, views with recognisers), or goes on
    // to the superview.
    virtual bool wantsTouches() const;
    // The desktop's wheel (dx, dy in points, positive away from the user) and pinch (a factor
    // above 1 to zoom in) at a point of the view; true when taken. Unless taken they go on to
    // the superview.
    virtual bool scrollWheel(Point at, double dx, double dy, bool zoomModifier);
    virtual bool pinch(Point at, double factor);
    // A key from the desktop's keyboard (Qt's key code, the text it types); true when taken.
    // Unless taken it goes on to the superview.
    virtual bool keyPressed(int key, Qt::KeyboardModifiers modifiers, const std::string& text);
    // The right button's click at a point of the view: what a long press does, at once; true when
    // taken. Unless taken it goes on to the superview.
    virtual bool secondaryClick(Point at);
    // Files dragged from outside over the view (dropped false) or let go on it (true); true when
    // the view takes them. Unless taken they go on to the superview.
    virtual bool filesDragged(const std::vector<std::string>& paths, Point at, bool dropped);

    // Drawing: background first, then draw(); sub-views draw over it.
    virtual void draw(QPainter& painter, const Rect& rect);

    // Applies the value immediately, bypassing any running animation (used by the animator).
    void applyFrame(const Rect& frame);
    void applyAlpha(double alpha);
    // Expires when the view is destroyed; timers and animations hold it instead of the view.
    std::weak_ptr<int> lifetime() const { return m_lifetime; }

    // What assistive technology and the scripted user call the view; empty for none.
    const std::string& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(const std::string& label);
    // What a screen reader is told: the view's role, its name (the accessibility label, else
    // what the view shows), its state and value. A view a person acts on says what it is.
    virtual AccessibilityRole accessibilityRole() const { return AccessibilityRole::None; }
    virtual std::string accessibilityName() const { return m_accessibilityLabel; }
    virtual AccessibilityState accessibilityState() const { return {}; }
    virtual std::optional<AccessibilityValue> accessibilityValue() const { return std::nullopt; }
    // Tab reaches the view, which then hears keys and shows a focus ring (controls do by default).
    void setAcceptsKeyboardFocus(bool accepts);
    // The name of the table row the view sits in (its text), for controls the row names.
    std::string enclosingRowName() const;
    // The screen reader's "press": what a tap does; false where the view has nothing to do.
    virtual bool accessibilityActivate() { return false; }
    // Tells assistive technology that the view appeared with something to say (an alert, a
    // banner), or that its value, name or state changed.
    void announceForAccessibility();
    void accessibilityValueChanged();
    void accessibilityStateChanged();

    // Sets the pixels per point of every view and places every widget of the tree under root
    // again (the window calls it when it is resized).
    static void setPointScale(double scale, View* root);

protected:
    // Subclasses that use their own Qt widget class pass it here; the view takes it over.
    View(const Rect& frame, QWidget* widget);
    virtual void didAddSubview(View*) { }
    virtual void willRemoveSubview(View*) { }
    virtual void didMoveToSuperview() { }
    virtual void didMoveToWindow() { }
    // The pixels per point changed: views that hold Qt widgets of their own resize them.
    virtual void pointScaleChanged() { }
    virtual void accessibilityLabelChanged() { }
    virtual void drawBackground(QPainter& painter, const Rect& rect);
    void autoresizeSubviews(Size oldSize);

private:
    friend class ViewWidget;
    void detach();
    void updateVisibility();
    void updateOpacity();
    void notifyMovedToWindow();
    void scheduleCollection();
    void placeWidget();
    void rescaleTree();
    // Places again the views of the tree that were placed at another scale than today's.
    void placeStaleTree();

    QWidget* m_widget = nullptr;
    View* m_superview = nullptr;
    std::vector<View*> m_subviews;
    std::vector<std::unique_ptr<GestureRecognizer>> m_recognizers;
    Rect m_frame;
    Point m_boundsOrigin;
    double m_alpha = 1.0;
    bool m_hidden = false;
    int m_tag = 0;
    Color m_backgroundColor = Color::clearColor();
    bool m_userInteractionEnabled = true;
    bool m_holdsKeysFromBehind = false;
    unsigned m_autoresizingMask = AutoresizingNone;
    bool m_autoresizesSubviews = true;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    Color m_borderColor = Color::blackColor();
    bool m_exclusiveTouch = false;
    bool m_ownedExternally = false;
    std::string m_accessibilityLabel;
    bool m_needsLayout = false;
    bool m_isWindow = false;
    // The pixels per point the widget was last placed at. A tree built before the window chose
    // its scale (the transfer overlay, made at launch) is placed again when it joins the window.
    double m_placedScale = 0;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

    friend class Window;
};

// A pointer to a view that reads as null once the view is gone, for views kept by something
// that does not own them (an alert's backdrop lives in the window).
template <typename T> class WeakView {
public:
    WeakView() = default;
    WeakView(T* view)
        : m_view(view)
        , m_alive(view != nullptr ? view->lifetime() : std::weak_ptr<int>())
    { }
    T* get() const { return m_alive.expired() ? nullptr : m_view; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* m_view = nullptr;
    std::weak_ptr<int> m_alive;
};

// The Qt widget behind every view: paints the view and turns mouse events into touches.
class ViewWidget : public QWidget {
public:
    ViewWidget(View* view, QWidget* parent = nullptr);
    ~ViewWidget() override;
    View* view() const { return m_view; }
    void forget() { m_view = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

public:
    enum class Phase { Began, Moved, Ended };

private:
    void press(QMouseEvent* event, int tapCount);
    void keepPress();
    // The event's point in this widget, wherever Qt delivered it.
    QPointF localPoint(const QMouseEvent* event) const;
    void deliver(QPointF position, Phase phase);
    View* m_view;
    int m_tapCount = 1;
};

} // namespace orbisend::ui

/*
 * Backs each View with a Qt widget and turns Qt input into view calls. A view places its widget in
 * pixels from its frame in points, using one global point scale and the superview's bounds origin
 * (its scroll offset). ViewWidget paints the view with a scaled painter. It routes wheel, pinch
 * and key events up the superview chain, and turns left-button presses into touches for the view's
 * gesture recognizers, which its ancestors' recognizers also see. The view tree mirrors the widget
 * parent chain and the stacking order. Subviews die with their parent unless owned externally, and
 * a removed view is deleted later on the main run loop. m_lifetime gives weak handles that reveal
 * a view deleted during a callback.
 */
#include "uikit/View.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"
#include "uikit/Animator.h"
#include "uikit/Control.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ViewAccessible.h"
#include "uikit/Window.h"

namespace orbisend::ui {

namespace {

// The factor from points to pixels, shared by every view; it is changed only through
// setPointScale.
double currentPointScale = 1.0;

} // namespace

double pointScale() { return currentPointScale; }

ViewWidget::ViewWidget(View* view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    // Qt does not clear the widget before painting; drawBackground and draw cover it in points.
    setAttribute(Qt::WA_NoSystemBackground);
}

namespace {

void drawFocusRing(QPainter& painter, const Rect& area)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(46, 203, 243), 2));
    painter.drawRoundedRect(QRectF(area.x + 1, area.y + 1, area.width - 2, area.height - 2), 4, 4);
}

} // namespace

void ViewWidget::paintEvent(QPaintEvent*)
{
    if (m_view == nullptr)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling the painter lets views draw in points; area is the view's own size at the origin.
    painter.scale(currentPointScale, currentPointScale);
    const Rect area {0, 0, m_view->frame().width, m_view->frame().height};
    m_view->drawBackground(painter, area);
    m_view->draw(painter, area);
    // The desktop's states over whatever the control draws: a veil under the mouse, a ring
    // around the keyboard focus.
    if (auto* control = dynamic_cast<Control*>(m_view); control != nullptr && control->isEnabled()) {
        // The hover veil is skipped while a control is highlighted; disabled controls get neither
        // the veil nor the ring.
        if (control->isHovered() && !control->isHighlighted())
            painter.fillRect(QRectF(area.x, area.y, area.width, area.height), QColor(255, 255, 255, 36));
        if (hasFocus())
            drawFocusRing(painter, area);
    } else if (hasFocus() && m_view->accessibilityRole() != AccessibilityRole::None
        && m_view->accessibilityRole() != AccessibilityRole::List) {
        // A list rings its focused row instead.
        drawFocusRing(painter, area);
    }
}

void ViewWidget::enterEvent(QEnterEvent* event)
{
    if (auto* control = dynamic_cast<Control*>(m_view))
        control->setHovered(true);
    QWidget::enterEvent(event);
}

void ViewWidget::leaveEvent(QEvent* event)
{
    if (auto* control = dynamic_cast<Control*>(m_view))
        control->setHovered(false);
    QWidget::leaveEvent(event);
}

void ViewWidget::focusInEvent(QFocusEvent* event)
{
    // A repaint on gaining or losing focus makes the focus ring appear or disappear.
    update();
    QWidget::focusInEvent(event);
}

void ViewWidget::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void ViewWidget::wheelEvent(QWheelEvent* event)
{
    if (m_view == nullptr) {
        event->ignore();
        return;
    }
    // For example, one notch with angleDelta 120 gives 120/120*48 = 48 points. Pixel deltas are
    // divided by the scale to get points. The position becomes bounds coordinates by adding the
    // bounds origin.
    const double scale = pointScale();
    // A mouse wheel's notch (120 eighths of a degree) moves three lines of 16 points.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const double dx = !pixels.isNull() ? pixels.x() / scale : angle.x() / 120.0 * 48;
    const double dy = !pixels.isNull() ? pixels.y() / scale : angle.y() / 120.0 * 48;
    const bool zoom = (event->modifiers() & Qt::ControlModifier) != 0;
    Point at {event->position().x() / scale + m_view->bounds().x, event->position().y() / scale + m_view->bounds().y};
    // The first view up the chain that consumes the wheel wins; the point is converted into each
    // next superview's coordinates.
    for (View* view = m_view; view != nullptr; view = view->superview()) {
        if (view->scrollWheel(at, dx, dy, zoom)) {
            event->accept();
            return;
        }
        if (view->superview() != nullptr)
            at = view->convertPointTo(at, view->superview());
    }
    event->ignore();
}

bool ViewWidget::event(QEvent* event)
{
    if (event->type() != QEvent::NativeGesture || m_view == nullptr)
        return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    // Only zoom gestures are handled. The value is a relative change, so a value of 0.1 is passed
    // on as the factor 1.1.
    if (gesture->gestureType() != Qt::ZoomNativeGesture)
        return QWidget::event(event);
    const double scale = pointScale();
    Point at {
        gesture->position().x() / scale + m_view->bounds().x, gesture->position().y() / scale + m_view->bounds().y};
    for (View* view = m_view; view != nullptr; view = view->superview()) {
        if (view->pinch(at, 1.0 + gesture->value()))
            return true;
        if (view->superview() != nullptr)
            at = view->convertPointTo(at, view->superview());
    }
    return QWidget::event(event);
}

void ViewWidget::keyPressEvent(QKeyEvent* event)
{
    auto* control = dynamic_cast<Control*>(m_view);
    const int key = event->key();
    // The front alert's default and cancel buttons answer Return and Escape before whatever has
    // the focus behind it.
    const KeyEquivalent equivalent = event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier
        ? KeyEquivalent::None
        : key == Qt::Key_Escape                         ? KeyEquivalent::Escape
        : key == Qt::Key_Return || key == Qt::Key_Enter ? KeyEquivalent::Return
                                                        : KeyEquivalent::None;
    if (Window* window = m_view != nullptr ? m_view->window() : nullptr;
        equivalent != KeyEquivalent::None && window != nullptr && window->performKeyEquivalent(equivalent)) {
        event->accept();
        return;
    }
    // Space, Return and Enter with no modifier press a focused control.
    if (control != nullptr && event->modifiers() == Qt::NoModifier
        && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        control->activateFromKeyboard();
        return;
    }
    // Next the view's own keyPressed; if it refuses, Qt's default handling passes the key on.
    if (m_view != nullptr && m_view->keyPressed(key, event->modifiers(), event->text().toStdString())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

using Phase = ViewWidget::Phase;

// Recognisers of the views above the one that took a touch see it too (a swipe over a grid's
// tiles still pops the grid), unless a control took it: controls keep their own taps.
void feedAncestors(View& view, const Touch& touch, Phase phase)
{
    // Controls keep their touches away from ancestor recognizers.
    if (dynamic_cast<Control*>(&view) != nullptr)
        return;
    // A recognizer's callback may delete the view or an ancestor. Once that happens the superview
    // chain can no longer be walked, so the walk stops.
    std::weak_ptr<int> alive = view.lifetime();
    for (View* ancestor = view.superview(); ancestor != nullptr && !alive.expired(); ancestor = ancestor->superview()) {
        if (ancestor->gestureRecognizers().empty())
            continue;
        Touch moved = touch;
        // Each ancestor's recognizers get the location in that ancestor's own coordinates.
        moved.location = view.convertPointTo(touch.location, ancestor);
        std::weak_ptr<int> ancestorAlive = ancestor->lifetime();
        for (std::size_t index = 0; index < ancestor->gestureRecognizers().size() && !ancestorAlive.expired();
             ++index) {
            GestureRecognizer& recognizer = *ancestor->gestureRecognizers()[index];
            if (phase == Phase::Began)
                recognizer.touchBegan(moved);
            else if (phase == Phase::Moved)
                recognizer.touchMoved(moved);
            else
                recognizer.touchEnded(moved);
        }
        if (ancestorAlive.expired())
            return;
    }
}

Touch touchFrom(const View& view, QPointF position, int tapCount)
{
    // Turns a widget pixel position into the view's bounds coordinates in points. The timestamp is
    // 0 when there is no main run loop.
    const Point origin = view.bounds().origin();
    const double scale = pointScale();
    return {{position.x() / scale + origin.x, position.y() / scale + origin.y}, tapCount,
        RunLoop::hasMain() ? RunLoop::main().now() : 0.0};
}

} // namespace

namespace {

// The widget whose view took the press. Qt sends the moves and the lift to the widget that lay
// under the press, which is often a label inside the view that took it, and may be hidden,
// reused for another row or moved by the time the button comes up; so they go from wherever
// they land to this one.
QPointer<ViewWidget>& touchOwner()
{
    // A QPointer becomes null when its widget is destroyed, so a stale owner reads as null.
    static QPointer<ViewWidget> owner;
    return owner;
}

// The widget Qt found under the press. Qt forgets a press whose widget is hidden or destroyed
// before the lift and then sends the lift nowhere; the owner grabs the mouse at that moment.
QPointer<QWidget>& pressTarget()
{
    static QPointer<QWidget> target;
    return target;
}

} // namespace

void ViewWidget::mousePressEvent(QMouseEvent* event) { press(event, 1); }

void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void ViewWidget::press(QMouseEvent* event, int tapCount)
{
    // A right single click goes to secondaryClick. Ignoring it lets Qt pass it to the parent
    // widget, which is the superview.
    if (m_view != nullptr && event->button() == Qt::RightButton && tapCount == 1) {
        // The desktop's way to what a long press shows: the first view up the tree that has it.
        const Touch touch = touchFrom(*m_view, localPoint(event), 1);
        if (m_view->secondaryClick(touch.location))
            event->accept();
        else
            event->ignore();
        return;
    }
    if (m_view == nullptr || event->button() != Qt::LeftButton || !m_view->wantsTouches()) {
        // Not ours: Qt hands it on to the parent widget, the superview.
        event->ignore();
        return;
    }
    event->accept();
    // A lift that never came (the window lost the pointer) ends the earlier touch first.
    if (ViewWidget* earlier = touchOwner(); earlier != nullptr && earlier != this && earlier->m_view != nullptr)
        earlier->m_view->touchesCancelled(touchFrom(*earlier->m_view, earlier->localPoint(event), 1));
    // The owner receives all later moves and the lift. The deepest widget under the cursor in the
    // top-level window is remembered for keepPress.
    touchOwner() = this;
    QWidget* top = window();
    pressTarget() = top->childAt(top->mapFromGlobal(event->globalPosition().toPoint()));
    // 2 for a double click, so recognizers can tell it apart.
    m_tapCount = tapCount;
    deliver(localPoint(event), Phase::Began);
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Moves with the left button held go to the owner, whichever widget they land on; the owner
    // maps the global position into its own coordinates.
    ViewWidget* owner = touchOwner();
    if (!(event->buttons() & Qt::LeftButton) || owner == nullptr) {
        event->ignore();
        return;
    }
    event->accept();
    if (owner->m_view != nullptr)
        owner->deliver(owner->localPoint(event), Phase::Moved);
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    ViewWidget* owner = touchOwner();
    // The owner, the target and the grab are all cleared before delivery, so the lift leaves no
    // state behind even if delivery deletes the owner.
    touchOwner() = nullptr;
    pressTarget() = nullptr;
    if (owner != nullptr && QWidget::mouseGrabber() == owner)
        owner->releaseMouse();
    if (owner != nullptr && owner->m_view != nullptr)
        owner->deliver(owner->localPoint(event), Phase::Ended);
}

QPointF ViewWidget::localPoint(const QMouseEvent* event) const
{
    // A view taken off the screen while pressed hears the lift far outside itself.
    if (window()->windowHandle() == nullptr)
        return {-1e5, -1e5};
    return mapFromGlobal(event->globalPosition());
}

void ViewWidget::keepPress()
{
    // Only the widget Qt found under the press acts, when it is hidden or destroyed. The owner
    // grabs the mouse only if it is visible and nothing else holds the grab.
    if (pressTarget() != this)
        return;
    ViewWidget* owner = touchOwner();
    if (owner != nullptr && owner != this && owner->isVisible() && QWidget::mouseGrabber() == nullptr)
        owner->grabMouse();
}

void ViewWidget::hideEvent(QHideEvent* event)
{
    keepPress();
    QWidget::hideEvent(event);
}

ViewWidget::~ViewWidget() { keepPress(); }

void ViewWidget::deliver(QPointF position, Phase phase)
{
    const Touch touch = touchFrom(*m_view, position, m_tapCount);
    View* view = m_view;
    // If touchesBegan, touchesMoved or touchesEnded deletes the view, its ancestors are not fed.
    std::weak_ptr<int> alive = view->lifetime();
    if (phase == Phase::Began)
        view->touchesBegan(touch);
    else if (phase == Phase::Moved)
        view->touchesMoved(touch);
    else
        view->touchesEnded(touch);
    if (!alive.expired())
        feedAncestors(*view, touch, phase);
}

View::View(const Rect& frame)
    : View(frame, nullptr)
{ }

// The widget stays hidden until the view joins a superview, because updateVisibility leaves
// parentless widgets alone.
View::View(const Rect& frame, QWidget* widget)
    : m_widget(widget != nullptr ? widget : new ViewWidget(this))
{
    installViewAccessibility();
    m_widget->hide();
    applyFrame(frame);
}

View::~View()
{
    // Resetting first makes every weak handle and every posted closure see the view as gone during
    // teardown.
    m_lifetime.reset();
    if (auto* viewWidget = dynamic_cast<ViewWidget*>(m_widget))
        viewWidget->forget();
    m_recognizers.clear();
    // Sub-views go first: their widgets are children of ours.
    for (View* subview : std::vector<View*>(m_subviews)) {
        if (subview->m_ownedExternally)
            subview->detach();
        else
            delete subview;
    }
    if (m_superview != nullptr) {
        auto& siblings = m_superview->m_subviews;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // The widget goes last, after the subviews' widgets and the unlinking from the parent.
    delete m_widget;
}

void View::setFrame(const Rect& frame)
{
    // Inside an animation block the change is recorded, not applied. Otherwise any running frame
    // animation is cancelled so that it cannot overwrite this frame.
    if (Animator::isRecording()) {
        Animator::recordFrame(*this, m_frame, frame);
        return;
    }
    Animator::cancel(*this, Animator::Property::Frame);
    applyFrame(frame);
}

void View::applyFrame(const Rect& frame)
{
    const Size oldSize = m_frame.size();
    m_frame = frame;
    // A window's widget is not positioned here.
    if (!m_isWindow)
        placeWidget();
    // Only a size change autoresizes and lays out; a move alone does neither.
    if (oldSize != frame.size()) {
        autoresizeSubviews(oldSize);
        layoutSubviews();
        m_needsLayout = false;
    }
}

// The widget sits where the frame is in the superview's visible part (its bounds), in pixels.
void View::placeWidget()
{
    const Point origin = m_superview != nullptr ? m_superview->m_boundsOrigin : Point {};
    const double scale = currentPointScale;
    // Both edges are rounded, not the width, so neighbours that share an edge still meet. For
    // example, x 10.4 and width 20.3 at scale 2 give left 21 and right lround(61.4) = 61, so the
    // width is 40.
    const double x = (m_frame.x - origin.x) * scale;
    const double y = (m_frame.y - origin.y) * scale;
    const int left = static_cast<int>(std::lround(x));
    const int top = static_cast<int>(std::lround(y));
    m_widget->setGeometry(left, top, static_cast<int>(std::lround(x + m_frame.width * scale)) - left,
        static_cast<int>(std::lround(y + m_frame.height * scale)) - top);
    // Remembering the scale used lets placeStaleTree find widgets placed under an older scale.
    m_placedScale = scale;
}

void View::setPointScale(double scale, View* root)
{
    // Non-positive scales are ignored. Only the tree under root is replaced now; detached views
    // catch up in placeStaleTree when they are inserted.
    if (scale <= 0)
        return;
    currentPointScale = scale;
    if (root != nullptr)
        root->rescaleTree();
}

void View::rescaleTree()
{
    if (!m_isWindow)
        placeWidget();
    m_placedScale = currentPointScale;
    pointScaleChanged();
    for (View* subview : m_subviews)
        subview->rescaleTree();
    m_widget->update();
}

void View::placeStaleTree()
{
    // Only views placed under an older scale are redone, but every subview is still visited, since
    // a child can be stale under a parent that is not.
    if (m_placedScale != currentPointScale) {
        if (!m_isWindow)
            placeWidget();
        m_placedScale = currentPointScale;
        pointScaleChanged();
        m_widget->update();
    }
    for (View* subview : m_subviews)
        subview->placeStaleTree();
}

void View::setAccessibilityLabel(const std::string& label)
{
    m_accessibilityLabel = label;
    // Qt's accessible name mirrors the label, so screen readers see it.
    m_widget->setAccessibleName(QString::fromStdString(label));
    accessibilityLabelChanged();
}

void View::announceForAccessibility()
{
    // Nothing is sent when no assistive technology is listening.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(m_widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void View::accessibilityValueChanged()
{
    if (!QAccessible::isActive())
        return;
    const std::optional<AccessibilityValue> value = accessibilityValue();
    // A view without a value reports 0.
    QAccessibleValueChangeEvent event(m_widget, value ? value->value : 0.0);
    QAccessible::updateAccessibility(&event);
}

void View::accessibilityStateChanged()
{
    if (!QAccessible::isActive())
        return;
    // Checked, selected and disabled are all flagged as possibly changed, leaving the reader to
    // query the current state.
    QAccessible::State changed;
    changed.checked = true;
    changed.selected = true;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(m_widget, changed);
    QAccessible::updateAccessibility(&event);
}

void View::setBoundsOrigin(Point origin)
{
    if (origin == m_boundsOrigin)
        return;
    // Scrolling moves only the children's widgets; their frames stay the same.
    m_boundsOrigin = origin;
    for (View* subview : m_subviews)
        subview->placeWidget();
    m_widget->update();
}

void View::setCenter(Point center)
{
    setFrame({center.x - m_frame.width / 2, center.y - m_frame.height / 2, m_frame.width, m_frame.height});
}

void View::setAlpha(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    // Clamped before recording, so animations stay within 0 to 1.
    if (Animator::isRecording()) {
        Animator::recordAlpha(*this, m_alpha, alpha);
        return;
    }
    Animator::cancel(*this, Animator::Property::Alpha);
    applyAlpha(alpha);
}

void View::applyAlpha(double alpha)
{
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    updateOpacity();
    updateVisibility();
}

void View::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    updateVisibility();
}

void View::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    m_widget->update();
}

void View::setUserInteractionEnabled(bool enabled)
{
    m_userInteractionEnabled = enabled;
    m_widget->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void View::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    m_widget->update();
}

void View::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    m_widget->update();
}

void View::setBorder(double width, const Color& color)
{
    m_borderWidth = width;
    m_borderColor = color;
    m_widget->update();
}

void View::updateOpacity()
{
    // Qt widgets have no opacity of their own; an effect exists only while partly transparent.
    const bool partial = m_alpha > 0.0 && m_alpha < 1.0;
    // A view that is fully clear is hidden by updateVisibility, and a fully opaque one needs no
    // effect.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_widget->graphicsEffect());
    if (partial) {
        if (effect == nullptr) {
            effect = new QGraphicsOpacityEffect(m_widget);
            m_widget->setGraphicsEffect(effect);
        }
        effect->setOpacity(m_alpha);
    } else if (effect != nullptr) {
        m_widget->setGraphicsEffect(nullptr);
    }
}

void View::updateVisibility()
{
    if (m_superview == nullptr && !m_isWindow)
        return; // a parentless widget would become a window of its own
    // Below 0.01 the widget is hidden, so an invisible view does not take clicks.
    const bool shown = !m_hidden && m_alpha >= 0.01;
    if (m_isWindow)
        return;
    m_widget->setVisible(shown);
}

void View::addSubview(View* view) { insertSubview(view, m_subviews.size()); }

void View::insertSubview(View* view, std::size_t index)
{
    // Inserting null or a view into itself does nothing.
    if (view == nullptr || view == this)
        return;
    // Moving within the same parent fires no remove or add callbacks. If the old position is
    // before the target, the index drops by one: moving a in [a,b,c] to 3 gives index 2 and then
    // [b,c,a].
    const bool sameParent = view->m_superview == this;
    Window* oldWindow = view->window();
    if (view->m_superview != nullptr) {
        View* old = view->m_superview;
        if (!sameParent)
            old->willRemoveSubview(view);
        auto& siblings = old->m_subviews;
        const auto position = std::find(siblings.begin(), siblings.end(), view);
        if (sameParent && static_cast<std::size_t>(position - siblings.begin()) < index)
            --index;
        siblings.erase(position);
    }
    // Indices past the end mean the front.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = this;
    if (view->m_widget->parentWidget() != m_widget)
        view->m_widget->setParent(m_widget);
    // Picks up any scale change made while the view was detached; applyFrame then positions the
    // widget under its new parent.
    view->placeStaleTree();
    view->applyFrame(view->m_frame);
    // Qt stacks by raise(); restack everything above the inserted one.
    for (std::size_t i = index; i < m_subviews.size(); ++i)
        m_subviews[i]->m_widget->raise();
    // Visibility is applied only now, since the widget was kept hidden while it had no parent.
    view->updateVisibility();
    if (!sameParent) {
        didAddSubview(view);
        view->didMoveToSuperview();
        // didMoveToWindow reaches the whole subtree, and only when the window really changes.
        if (view->window() != oldWindow)
            view->notifyMovedToWindow();
    }
}

void View::insertSubviewBelow(View* view, View* sibling)
{
    const auto found = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    // An unknown sibling puts the view at the back here, and at the front in insertSubviewAbove.
    insertSubview(view, found == m_subviews.end() ? 0 : static_cast<std::size_t>(found - m_subviews.begin()));
}

void View::insertSubviewAbove(View* view, View* sibling)
{
    const auto found = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    insertSubview(
        view, found == m_subviews.end() ? m_subviews.size() : static_cast<std::size_t>(found - m_subviews.begin()) + 1);
}

void View::bringSubviewToFront(View* view)
{
    if (view != nullptr && view->m_superview == this)
        insertSubview(view, m_subviews.size());
}

void View::sendSubviewToBack(View* view)
{
    if (view != nullptr && view->m_superview == this)
        insertSubview(view, 0);
}

void View::detach()
{
    if (m_superview == nullptr)
        return;
    const bool wasInWindow = window() != nullptr;
    View* old = m_superview;
    // willRemoveSubview runs while the view is still listed in its parent's subviews.
    old->willRemoveSubview(this);
    auto& siblings = old->m_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_superview = nullptr;
    // The widget is hidden before it loses its parent; a parentless widget would otherwise stand
    // alone as a window. The view itself is not deleted.
    m_widget->hide();
    m_widget->setParent(nullptr);
    didMoveToSuperview();
    if (wasInWindow)
        notifyMovedToWindow();
}

void View::removeFromSuperview()
{
    if (m_superview == nullptr)
        return;
    detach();
    // Deletion waits for the main run loop and happens only if the view is still alive, still
    // parentless, not externally owned and not a window. Re-adding it before then keeps it.
    // Without a main run loop nothing is scheduled.
    if (!m_ownedExternally)
        scheduleCollection();
}

void View::scheduleCollection()
{
    if (!RunLoop::hasMain())
        return;
    std::weak_ptr<int> alive = m_lifetime;
    RunLoop::main().post([this, alive] {
        if (!alive.expired() && m_superview == nullptr && !m_ownedExternally && !m_isWindow)
            delete this;
    });
}

std::unique_ptr<View> View::takeFromSuperview()
{
    detach();
    // The caller becomes the owner of this view.
    return std::unique_ptr<View>(this);
}

bool View::isDescendantOf(const View* view) const
{
    for (const View* current = this; current != nullptr; current = current->m_superview)
        if (current == view)
            return true;
    return false;
}

View* View::viewWithTag(int tag)
{
    if (m_tag == tag)
        return this;
    for (View* subview : m_subviews)
        if (View* found = subview->viewWithTag(tag))
            return found;
    return nullptr;
}

Window* View::window() const
{
    const View* top = this;
    while (top->m_superview != nullptr)
        top = top->m_superview;
    // The root of the tree counts only if it is a window view.
    return top->m_isWindow ? static_cast<Window*>(const_cast<View*>(top)) : nullptr;
}

namespace {

Point originInRoot(const View* view)
{
    Point origin;
    for (const View* current = view; current != nullptr && current->superview() != nullptr;
         current = current->superview()) {
        // Adds up each frame origin minus its superview's bounds origin, giving the view's
        // position in the root's widget. For example, a child at y 150 in a scroll view at y 0
        // scrolled to 100 lies at y 50.
        origin.x += current->frame().x;
        origin.y += current->frame().y;
        origin.x -= current->superview()->bounds().x;
        origin.y -= current->superview()->bounds().y;
    }
    return origin;
}

} // namespace

Point View::convertPointTo(Point point, const View* view) const
{
    // Points are in each view's bounds, which a scroll view moves by its offset.
    const Point from = originInRoot(this);
    // A null target means the root's coordinates, with no scroll offset.
    const Point to = view != nullptr ? originInRoot(view) : Point {};
    const Point fromOffset = m_boundsOrigin;
    const Point toOffset = view != nullptr ? view->m_boundsOrigin : Point {};
    // For example, with the child above, the point (5,5) maps to (5,55) in the root.
    return {point.x - fromOffset.x + from.x - to.x + toOffset.x, point.y - fromOffset.y + from.y - to.y + toOffset.y};
}

Rect View::convertRectTo(const Rect& rect, const View* view) const
{
    const Point origin = convertPointTo(rect.origin(), view);
    // Only the origin is converted; the size is kept as it is.
    return {origin, rect.size()};
}

bool View::isVisibleOnScreen() const
{
    for (const View* current = this; current != nullptr; current = current->m_superview) {
        // Any hidden or near-transparent ancestor hides the view. The walk succeeds only on
        // reaching a window; a root that is not a window gives false.
        if (current->m_hidden || current->m_alpha < 0.01)
            return false;
        if (current->m_isWindow)
            return true;
    }
    return false;
}

void View::autoresizeSubviews(Size oldSize)
{
    // The first sizing from an empty size moves no subviews.
    if (!m_autoresizesSubviews || oldSize == Size {})
        return;
    const double dw = m_frame.width - oldSize.width;
    const double dh = m_frame.height - oldSize.height;
    for (View* subview : m_subviews) {
        const unsigned mask = subview->m_autoresizingMask;
        if (mask == AutoresizingNone)
            continue;
        Rect frame = subview->m_frame;
        // Each axis splits the change among its flexible parts in proportion to their sizes.
        auto distribute = [](double delta, bool flexibleBefore, bool flexibleSize, bool flexibleAfter, double before,
                              double size, double after, double& origin, double& length) {
            const int parts = int(flexibleBefore) + int(flexibleSize) + int(flexibleAfter);
            if (parts == 0)
                return;
            double total = (flexibleBefore ? before : 0) + (flexibleSize ? size : 0) + (flexibleAfter ? after : 0);
            auto share = [&](bool flexible, double part) {
                if (!flexible)
                    return 0.0;
                // For example, if the width grows by 30 and the left margin (10) and the width
                // (50) are flexible, total is 60, so the origin gains 5 and the width 25. If all
                // flexible parts measure 0, the change is split evenly.
                return total > 0 ? delta * part / total : delta / parts;
            };
            origin += share(flexibleBefore, before);
            length += share(flexibleSize, size);
        };
        distribute(dw, mask & FlexibleLeftMargin, mask & FlexibleWidth, mask & FlexibleRightMargin, frame.x,
            frame.width, oldSize.width - frame.maxX(), frame.x, frame.width);
        distribute(dh, mask & FlexibleTopMargin, mask & FlexibleHeight, mask & FlexibleBottomMargin, frame.y,
            frame.height, oldSize.height - frame.maxY(), frame.y, frame.height);
        // applyFrame, so this is neither recorded nor animated, and the subview lays itself out.
        subview->applyFrame(frame);
    }
}

void View::setNeedsLayout()
{
    // Repeated calls share one posted layout. Without a main run loop the flag stays set until
    // layoutIfNeeded runs.
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    if (!RunLoop::hasMain())
        return;
    std::weak_ptr<int> alive = m_lifetime;
    // A view deleted before the run loop gets here is skipped.
    RunLoop::main().post([this, alive] {
        if (!alive.expired())
            layoutIfNeeded();
    });
}

void View::layoutIfNeeded()
{
    if (!m_needsLayout)
        return;
    m_needsLayout = false;
    layoutSubviews();
}

void View::setNeedsDisplay() { m_widget->update(); }

void View::sizeToFit()
{
    const Size size = sizeThatFits(m_frame.size());
    // Goes through setFrame, so it can be animated.
    setFrame({m_frame.x, m_frame.y, size.width, size.height});
}

void View::addGestureRecognizer(std::unique_ptr<GestureRecognizer> recognizer)
{
    if (!recognizer)
        return;
    // The view owns the recognizer from here on.
    recognizer->attach(this);
    m_recognizers.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(GestureRecognizer* recognizer)
{
    // Removing a recognizer also destroys it.
    std::erase_if(m_recognizers, [&](const auto& owned) { return owned.get() == recognizer; });
}

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion)
{
    animate(duration, 0.0, changes, std::move(completion));
}

void View::animate(
    double duration, double delay, const std::function<void()>& changes, std::function<void(bool)> completion)
{
    // setFrame and setAlpha calls inside changes are recorded, and commit turns them into the
    // animation.
    Animator::begin(duration, delay);
    if (changes)
        changes();
    Animator::commit(std::move(completion));
}

// By default only views with recognizers take presses; other presses pass to the parent widget.
bool View::wantsTouches() const { return !m_recognizers.empty(); }

bool View::scrollWheel(Point, double, double, bool) { return false; }

bool View::pinch(Point, double) { return false; }

bool View::keyPressed(int, Qt::KeyboardModifiers, const std::string&) { return false; }

bool View::secondaryClick(Point at)
{
    // The first enabled long-press recognizer fires at the click point. If none exists, false lets
    // the click travel to the superview.
    for (const std::unique_ptr<GestureRecognizer>& recognizer : m_recognizers)
        if (auto* press = dynamic_cast<LongPressGestureRecognizer*>(recognizer.get());
            press != nullptr && press->isEnabled()) {
            press->recognizeAt(at);
            return true;
        }
    return false;
}

bool View::filesDragged(const std::vector<std::string>&, Point, bool) { return false; }

void View::touchesBegan(const Touch& touch)
{
    std::weak_ptr<int> alive = m_lifetime;
    // The size is re-read each step, and the loop stops if a recognizer deletes the view.
    for (std::size_t i = 0; i < m_recognizers.size() && !alive.expired(); ++i)
        m_recognizers[i]->touchBegan(touch);
}

void View::touchesMoved(const Touch& touch)
{
    std::weak_ptr<int> alive = m_lifetime;
    for (std::size_t i = 0; i < m_recognizers.size() && !alive.expired(); ++i)
        m_recognizers[i]->touchMoved(touch);
}

void View::touchesEnded(const Touch& touch)
{
    std::weak_ptr<int> alive = m_lifetime;
    for (std::size_t i = 0; i < m_recognizers.size() && !alive.expired(); ++i)
        m_recognizers[i]->touchEnded(touch);
}

void View::touchesCancelled(const Touch& touch)
{
    std::weak_ptr<int> alive = m_lifetime;
    for (std::size_t i = 0; i < m_recognizers.size() && !alive.expired(); ++i)
        m_recognizers[i]->touchCancelled(touch);
}

void View::drawBackground(QPainter& painter, const Rect& rect)
{
    // With no fill and no border, nothing is drawn.
    if (m_backgroundColor.isClear() && m_borderWidth <= 0)
        return;
    const QRectF area(rect.x, rect.y, rect.width, rect.height);
    if (m_cornerRadius > 0) {
        QPainterPath path;
        // A half-border inset keeps the stroke inside the rect.
        const double inset = m_borderWidth / 2;
        path.addRoundedRect(area.adjusted(inset, inset, -inset, -inset), m_cornerRadius, m_cornerRadius);
        if (!m_backgroundColor.isClear())
            painter.fillPath(path, m_backgroundColor.toQColor());
        if (m_borderWidth > 0)
            painter.strokePath(path, QPen(m_borderColor.toQColor(), m_borderWidth));
        return;
    }
    if (!m_backgroundColor.isClear())
        painter.fillRect(area, m_backgroundColor.toQColor());
    if (m_borderWidth > 0) {
        const double inset = m_borderWidth / 2;
        painter.setPen(QPen(m_borderColor.toQColor(), m_borderWidth));
        painter.drawRect(area.adjusted(inset, inset, -inset, -inset));
    }
}

void View::draw(QPainter&, const Rect&) { }

void View::notifyMovedToWindow()
{
    didMoveToWindow();
    // The loop uses a copy because didMoveToWindow may add or remove subviews.
    for (View* subview : std::vector<View*>(m_subviews))
        subview->notifyMovedToWindow();
}

// Tab focus only, so clicking does not take the focus.
void View::setAcceptsKeyboardFocus(bool accepts) { m_widget->setFocusPolicy(accepts ? Qt::TabFocus : Qt::NoFocus); }

bool layoutIsRightToLeft() { return QGuiApplication::layoutDirection() == Qt::RightToLeft; }

std::string View::enclosingRowName() const
{
    // The name of the nearest ListItem ancestor, or empty when there is none.
    for (const View* view = superview(); view != nullptr; view = view->superview()) {
        if (view->accessibilityRole() == AccessibilityRole::ListItem)
            return view->accessibilityName();
    }
    return {};
}

} // namespace orbisend::ui

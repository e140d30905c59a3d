/*
 * Builds a controller's root view on demand and passes appearance and rotation callbacks down to
 * its visible children. It presents and dismisses modal controllers by sliding their views over
 * the window. The controller marks its view as owned externally, so the view tree detaches that
 * view instead of destroying it, and the controller frees it itself. A presentation links two
 * controllers: m_presented holds a shared owner and m_presenting a raw back pointer. Callbacks are
 * wrapped in a finish step that runs at once or at the end of the slide, and it checks m_lifetime
 * so it skips work on a destroyed presenter.
 */
#include "uikit/ViewController.h"

#include "uikit/NavigationController.h"
#include "uikit/View.h"

namespace orbisend::ui {

namespace {
// Seconds taken by the slide in and the slide out.
constexpr double presentationDuration = 0.3;
} // namespace

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    // Expiring the lifetime first makes any pending finish step treat this controller as gone.
    m_lifetime.reset();
    if (m_presented) {
        m_presented->m_presenting = nullptr;
        if (m_presented->m_view != nullptr)
            m_presented->m_view->takeFromSuperview().release(); // the presented controller owns it
        m_presented.reset();
    }
    if (m_view != nullptr) {
        m_view->setOwnedExternally(false);
        // Ownership is handed back first so that taking the view from its superview destroys it
        // here.
        m_view->takeFromSuperview().reset();
    }
}

// The first call runs loadView. If an override of loadView sets no view, an empty View is used.
// viewDidLoad runs after each load.
View* ViewController::view()
{
    if (m_view == nullptr) {
        loadView();
        if (m_view == nullptr)
            setView(new View);
        viewDidLoad();
    }
    return m_view;
}

// Setting the view it already has returns early, so the view is not destroyed. Otherwise the old
// view is detached and destroyed, and null just drops it.
void ViewController::setView(View* view)
{
    if (m_view == view)
        return;
    if (m_view != nullptr) {
        m_view->setOwnedExternally(false);
        m_view->takeFromSuperview().reset();
    }
    m_view = view;
    if (m_view != nullptr)
        m_view->setOwnedExternally(true);
}

// Takes the main window's application-frame size, or 320 by 460 when there is no window, and
// stretches with its superview.
void ViewController::loadView()
{
    Window* window = Window::mainWindow();
    auto* view = new View(window != nullptr ? Rect {{0, 0}, window->applicationFrame().size()} : Rect {0, 0, 320, 460});
    view->setAutoresizingMask(FlexibleSize);
    setView(view);
}

// Starts from the parent, so the nearest navigation controller above this one is returned, never
// this controller itself.
NavigationController* ViewController::navigationController() const
{
    for (ViewController* current = m_parent; current != nullptr; current = current->m_parent)
        if (auto* navigation = dynamic_cast<NavigationController*>(current))
            return navigation;
    return nullptr;
}

void ViewController::setToolbarItems(BarButtonItems items, bool animated)
{
    m_toolbarItems = std::move(items);
    if (m_parent != nullptr)
        m_parent->toolbarItemsChanged(*this, animated);
}

void ViewController::viewWillAppear(bool) { }
void ViewController::viewDidAppear(bool) { }
void ViewController::viewWillDisappear(bool) { }
void ViewController::viewDidDisappear(bool) { }
void ViewController::willRotateToInterfaceOrientation(InterfaceOrientation, double) { }
void ViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double) { }
void ViewController::didRotateFromInterfaceOrientation(InterfaceOrientation) { }

// A second begin in the same direction returns early, so viewWillAppear or viewWillDisappear fires
// once per transition. Appearing loads the view first. The animated flag is kept for the matching
// did-callback.
void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        if (m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared)
            return;
        view();
        m_appearance = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappearing || m_appearance == Appearance::Disappeared)
            return;
        m_appearance = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    m_appearingAnimated = animated;
    for (ViewController* child : visibleChildren())
        child->beginAppearanceTransition(appearing, animated);
}

// With no transition open this returns before reaching the children, so an extra end call does
// nothing.
void ViewController::endAppearanceTransition()
{
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearingAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearingAnimated);
    } else {
        return;
    }
    for (ViewController* child : visibleChildren())
        child->endAppearanceTransition();
}

// Phase 0 sends will-rotate, 1 sends will-animate, and any other value sends did-rotate. The
// presented controller gets each phase too.
void ViewController::sendRotation(
    int phase, InterfaceOrientation orientation, InterfaceOrientation from, double duration)
{
    switch (phase) {
    case 0:
        willRotateToInterfaceOrientation(orientation, duration);
        break;
    case 1:
        willAnimateRotationToInterfaceOrientation(orientation, duration);
        break;
    default:
        didRotateFromInterfaceOrientation(from);
        break;
    }
    for (ViewController* child : visibleChildren())
        child->sendRotation(phase, orientation, from, duration);
    if (m_presented)
        m_presented->sendRotation(phase, orientation, from, duration);
}

InterfaceOrientation ViewController::interfaceOrientation() const
{
    Window* window = hostWindow();
    return window != nullptr ? window->orientation() : InterfaceOrientation::Portrait;
}

// Uses the window of the view when it has one, then the presenter's host window, then the main
// window.
Window* ViewController::hostWindow() const
{
    if (m_view != nullptr)
        if (Window* window = m_view->window())
            return window;
    if (m_presenting != nullptr)
        return m_presenting->hostWindow();
    return Window::mainWindow();
}

// On a pad a form sheet is 540 wide and at most 620 tall, centred on the area: a 748-tall area
// gives 540 by 620, a 600-tall one 540 by 600. A page sheet in landscape is at most 768 wide and
// full height. Every other case uses the whole area.
Rect ViewController::presentationFrame(Window& window) const
{
    const Rect area = window.applicationFrame();
    if (window.isPad() && m_modalStyle == ModalPresentationStyle::FormSheet) {
        const Size size {540, std::min(620.0, area.height)};
        return {area.midX() - size.width / 2, area.midY() - size.height / 2, size.width, size.height};
    }
    if (window.isPad() && m_modalStyle == ModalPresentationStyle::PageSheet
        && isPortrait(window.orientation()) == false) {
        const double width = std::min(768.0, area.width);
        return {area.midX() - width / 2, area.y, width, area.height};
    }
    return area;
}

void ViewController::presentViewController(
    std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion)
{
    // Nothing happens for a null controller or while another one is still presented.
    if (!controller || m_presented)
        return;
    ViewController* covered = this;
    while (covered->m_parent != nullptr)
        covered = covered->m_parent;
    m_presented = controller;
    controller->m_presenting = this;
    Window* window = hostWindow();
    View* view = controller->view();
    // Only a covering presentation sends disappear callbacks to the top ancestor. That happens for
    // full screen, current context, or any window that is not a pad.
    const bool coversAll = controller->m_modalStyle == ModalPresentationStyle::FullScreen
        || controller->m_modalStyle == ModalPresentationStyle::CurrentContext
        || (window != nullptr && !window->isPad());
    if (window == nullptr) {
        controller->beginAppearanceTransition(true, false);
        controller->endAppearanceTransition();
        if (completion)
            completion();
        return;
    }
    const Rect target = controller->presentationFrame(*window);
    // applyFrame skips animation so the view starts one window height below its target before it
    // slides up.
    view->applyFrame(animated ? target.offsetBy(0, window->frame().height) : target);
    window->addSubview(view);
    if (coversAll)
        covered->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    // The lambda captures the controller by shared pointer, which keeps it alive until the end.
    // The end callback for the covered ancestor is skipped once this presenter is destroyed.
    auto finish = [controller, covered, coversAll, alive = std::weak_ptr<int>(m_lifetime),
                      completion = std::move(completion)](bool) {
        if (coversAll && !alive.expired())
            covered->endAppearanceTransition();
        controller->endAppearanceTransition();
        if (completion)
            completion();
    };
    if (!animated) {
        finish(true);
        return;
    }
    View::animate(
        presentationDuration, [&] { view->setFrame(target); }, finish);
}

// A controller with nothing presented passes the request to its presenter, so a presented
// controller can dismiss itself. With no presenter the completion runs at once.
void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    if (!m_presented) {
        if (m_presenting != nullptr)
            m_presenting->dismissViewController(animated, std::move(completion));
        else if (completion)
            completion();
        return;
    }
    std::shared_ptr<ViewController> presented = m_presented;
    // A deeper presentation is removed first, without animation.
    if (presented->m_presented)
        presented->dismissViewController(false);
    ViewController* covered = this;
    while (covered->m_parent != nullptr)
        covered = covered->m_parent;
    presented->beginAppearanceTransition(false, animated);
    // If the presentation did not cover the ancestor, that ancestor is still Appeared, so this
    // begin returns early and its later end does nothing.
    covered->beginAppearanceTransition(true, animated);
    auto finish
        = [this, presented, covered, alive = std::weak_ptr<int>(m_lifetime), completion = std::move(completion)](bool) {
              // The view is released rather than destroyed because the presented controller still
              // owns it. m_presented is cleared only if the presenter is alive and has not
              // presented something else since.
              if (presented->m_view != nullptr)
                  presented->m_view->takeFromSuperview().release(); // owned by the presented controller
              presented->endAppearanceTransition();
              presented->m_presenting = nullptr;
              if (!alive.expired()) {
                  if (m_presented == presented)
                      m_presented.reset();
                  covered->endAppearanceTransition();
              }
              if (completion)
                  completion();
          };
    View* view = presented->m_view;
    Window* window = view != nullptr ? view->window() : nullptr;
    // Without a window or animation the dismissal finishes at once. Otherwise the view slides down
    // by one window height.
    if (!animated || window == nullptr) {
        finish(true);
        return;
    }
    const Rect target = view->frame().offsetBy(0, window->frame().height);
    View::animate(
        presentationDuration, [&] { view->setFrame(target); }, finish);
}

} // namespace orbisend::ui

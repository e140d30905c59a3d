/*
 * Keeps a stack of view controllers and shows the top one between a navigation bar and a toolbar.
 * Every stack change (push, pop, pop-to, replace) goes through transition, which loads the new
 * top's view, sends the appearance begin calls, places the view below the bar, refreshes both bars
 * through showBarsFor, and then finishes at once or after a slide. Until loadView has run, stack
 * changes are only recorded, and loadView later installs whatever is on top. Animation completions
 * hold weak pointers to m_lifetime and to view lifetimes, so they do nothing once those are gone.
 */
#include "uikit/NavigationController.h"

#include "uikit/Window.h"

namespace orbisend::ui {

// A null root leaves the stack empty. Pushing before the view exists only records the controller,
// because transition returns early.
NavigationController::NavigationController(std::shared_ptr<ViewController> root)
{
    if (root)
        pushViewController(std::move(root), false);
}

NavigationController::~NavigationController()
{
    // Clears what the bar shows so it drops the navigation item and the onBack callback, which
    // captures this.
    if (m_bar != nullptr)
        m_bar->showItem(nullptr, nullptr, {}, false);
    for (const auto& controller : m_stack)
        if (controller->isViewLoaded())
            controller->view()->takeFromSuperview().release(); // each controller owns its view
}

void NavigationController::loadView()
{
    Window* window = Window::mainWindow();
    // Without a main window, a fixed 320×460 size is used.
    const Size size = window != nullptr ? window->applicationFrame().size() : Size {320, 460};
    auto* root = new View({{0, 0}, size});
    root->setAutoresizingMask(FlexibleSize);
    root->setBackgroundColor(Color::blackColor());
    m_bar = new NavigationBar({0, 0, size.width, NavigationBar::height});
    m_bar->setAutoresizingMask(FlexibleWidth);
    m_toolbar = new Toolbar({0, size.height - Toolbar::height, size.width, Toolbar::height});
    m_toolbar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    // Hidden flags set before the view existed take effect here.
    m_toolbar->setHidden(m_toolbarHidden);
    m_bar->setHidden(m_barHidden);
    root->addSubview(m_bar);
    root->addSubview(m_toolbar);
    setView(root);
    // A controller pushed before loading is inserted at index 0, below the bar and the toolbar.
    if (ViewController* top = topViewController()) {
        View* content = top->view();
        content->setFrame(contentFrame());
        content->setAutoresizingMask(FlexibleSize);
        root->insertSubview(content, 0);
    }
    showBarsFor(topViewController(), false);
}

NavigationBar* NavigationController::navigationBar()
{
    // Calling view() loads the view on first use, so m_bar is set before it is returned.
    view();
    return m_bar;
}

Toolbar* NavigationController::toolbar()
{
    view();
    return m_toolbar;
}

ViewController* NavigationController::visibleViewController() const
{
    ViewController* top = topViewController();
    // Follows the chain of modal presentations down to the last presented controller.
    while (top != nullptr && top->presentedViewController() != nullptr)
        top = top->presentedViewController();
    return top;
}

Rect NavigationController::contentFrame() const
{
    if (!isViewLoaded())
        return {};
    const Rect bounds = const_cast<NavigationController*>(this)->view()->bounds();
    // Example: bounds 320×460 with the bar shown and the toolbar hidden (the default) gives {0,
    // 44, 320, 416}. The height is clamped to 0 when the bars exceed the bounds.
    const double top = m_barHidden ? 0 : NavigationBar::height;
    const double bottom = m_toolbarHidden ? 0 : Toolbar::height;
    return {0, top, bounds.width, std::max(0.0, bounds.height - top - bottom)};
}

std::vector<ViewController*> NavigationController::visibleChildren() const
{
    if (m_stack.empty())
        return {};
    // Only the top controller counts as a visible child.
    return {m_stack.back().get()};
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    // A null controller, or one already on the stack, is ignored.
    if (!controller || std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
        return;
    ViewController* from = topViewController();
    controller->setParent(this);
    m_stack.push_back(controller);
    transition(from, controller, true, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated)
{
    // The root is never popped; with fewer than two entries the result is null.
    if (m_stack.size() < 2)
        return nullptr;
    std::shared_ptr<ViewController> popped = m_stack.back();
    m_stack.pop_back();
    // The popped controller rides along as keepAlive, so it lives until finish, which clears its
    // parent because it is no longer stacked.
    transition(popped.get(), m_stack.back(), false, animated, {popped});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    ViewController* controller, bool animated)
{
    const auto found
        = std::find_if(m_stack.begin(), m_stack.end(), [&](const auto& entry) { return entry.get() == controller; });
    // Nothing happens if controller is absent or already on top.
    if (found == m_stack.end() || found + 1 == m_stack.end())
        return {};
    // Example: with stack [A,B,C,D] and controller B, popped is [C,D], the stack becomes [A,B],
    // and the transition runs from D to B.
    std::vector<std::shared_ptr<ViewController>> popped(found + 1, m_stack.end());
    m_stack.erase(found + 1, m_stack.end());
    transition(popped.back().get(), m_stack.back(), false, animated, popped);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated)
{
    if (m_stack.empty())
        return {};
    // When the root is the only entry, popToViewController returns an empty list.
    return popToViewController(m_stack.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    std::shared_ptr<ViewController> oldTop = m_stack.empty() ? nullptr : m_stack.back();
    // The old stack is handed to transition as keepAlive, so removed controllers survive until
    // finish clears their parent.
    std::vector<std::shared_ptr<ViewController>> old = std::move(m_stack);
    m_stack = std::move(controllers);
    for (const auto& controller : m_stack)
        controller->setParent(this);
    if (m_stack.empty()) {
        // With an empty new stack, the old top's view is removed directly, without appearance
        // calls.
        if (oldTop && oldTop->isViewLoaded())
            oldTop->view()->takeFromSuperview().release();
        return;
    }
    // Same top as before: only the bars are refreshed.
    if (m_stack.back() == oldTop) {
        showBarsFor(oldTop.get(), animated);
        return;
    }
    // The change counts as forward (like a push) when the new top was not in the old stack.
    // Example: old [A,B,C] and new [A,B] finds B, so it slides backward.
    const bool forward = !oldTop || std::find(old.begin(), old.end(), m_stack.back()) == old.end();
    transition(oldTop.get(), m_stack.back(), forward, animated, old);
}

void NavigationController::transition(ViewController* from, std::shared_ptr<ViewController> to, bool forward,
    bool animated, std::vector<std::shared_ptr<ViewController>> keepAlive)
{
    if (!isViewLoaded())
        return; // the view, when it loads, shows the top controller
    // A change made while a slide is running happens at once.
    if (m_transitioning)
        animated = false;
    // Appearance calls are sent only while this controller itself is appearing or has appeared.
    const bool visible = m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing;
    View* toView = to->view(); // loads it, before the old one hears it will disappear
    if (visible && from != nullptr)
        from->beginAppearanceTransition(false, animated);
    if (visible)
        to->beginAppearanceTransition(true, animated);
    const Rect content = contentFrame();
    const double width = content.width;
    toView->setAutoresizingMask(FlexibleSize);
    // When animated, the new view starts one content width off to the side: with width 320 it
    // starts at x=320 going forward and x=-320 going back.
    toView->applyFrame(animated ? content.offsetBy(forward ? width : -width, 0) : content);
    // Placed below the bar so the bar draws over it.
    view()->insertSubviewBelow(toView, m_bar);
    showBarsFor(to.get(), animated);

    View* fromView = from != nullptr && from->isViewLoaded() ? from->view() : nullptr;
    std::weak_ptr<int> alive = m_lifetime;
    std::weak_ptr<int> fromAlive = fromView != nullptr ? fromView->lifetime() : std::weak_ptr<int>();
    auto finish = [this, alive, from, fromView, fromAlive, to, visible, keepAlive = std::move(keepAlive)](bool) {
        if (alive.expired())
            return;
        m_transitioning = false;
        // A later change may have replaced `to` as top; then its did-appear is not sent.
        const bool stillShown = std::find(m_stack.begin(), m_stack.end(), to) != m_stack.end() && m_stack.back() == to;
        // The old view is removed only if it still exists, is not the new view, and still sits in
        // this view.
        if (fromView != nullptr && !fromAlive.expired() && fromView != to->view() && fromView->superview() == view())
            fromView->takeFromSuperview().release();
        if (visible && from != nullptr)
            from->endAppearanceTransition();
        if (visible && stillShown)
            to->endAppearanceTransition();
        // Controllers kept alive for the slide that are no longer stacked lose their parent here.
        for (const auto& gone : keepAlive)
            if (std::find(m_stack.begin(), m_stack.end(), gone) == m_stack.end())
                gone->setParent(nullptr);
    };
    if (!animated) {
        // Without animation, finish runs synchronously before returning.
        finish(true);
        return;
    }
    m_transitioning = true;
    View::animate(
        transitionDuration,
        [&] {
            toView->setFrame(content);
            if (fromView != nullptr)
                fromView->setFrame(content.offsetBy(forward ? -width / 3 : width, 0));
        },
        finish);
}

void NavigationController::showBarsFor(ViewController* top, bool animated)
{
    if (m_bar == nullptr)
        return;
    // The back button takes the navigation item of the controller just below the top.
    NavigationItem* back = m_stack.size() >= 2 ? &m_stack[m_stack.size() - 2]->navigationItem() : nullptr;
    m_bar->showItem(
        top != nullptr ? &top->navigationItem() : nullptr, back, [this] { popFromBar(); }, animated);
    // m_toolbar is created together with m_bar in loadView, so it is set here too.
    m_toolbar->setItems(top != nullptr ? top->toolbarItems() : BarButtonItems {}, animated);
}

void NavigationController::popFromBar()
{
    // Deferred: the back button that called this belongs to the bar being rebuilt.
    popViewController(true);
}

void NavigationController::toolbarItemsChanged(ViewController& child, bool animated)
{
    // Only the top controller's items reach the toolbar.
    if (m_toolbar != nullptr && topViewController() == &child)
        m_toolbar->setItems(child.toolbarItems(), animated);
}

void NavigationController::layoutBars()
{
    if (!isViewLoaded())
        return;
    const Rect bounds = view()->bounds();
    // Reapplies the hidden flags and frames, then resizes the top view to the new content frame.
    m_bar->setHidden(m_barHidden);
    m_toolbar->setHidden(m_toolbarHidden);
    m_bar->setFrame({0, 0, bounds.width, NavigationBar::height});
    m_toolbar->setFrame({0, bounds.height - Toolbar::height, bounds.width, Toolbar::height});
    if (ViewController* top = topViewController(); top != nullptr && top->isViewLoaded())
        top->view()->setFrame(contentFrame());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    // The animated argument is ignored; the layout changes at once.
    m_barHidden = hidden;
    layoutBars();
}

void NavigationController::setToolbarHidden(bool hidden, bool animated)
{
    if (m_toolbarHidden == hidden)
        return;
    m_toolbarHidden = hidden;
    // Before loading, only the flag changes; loadView reads it later.
    if (!isViewLoaded())
        return;
    if (!animated) {
        layoutBars();
        return;
    }
    // Slides from below; the content resizes with it.
    const Rect bounds = view()->bounds();
    const Rect shown {0, bounds.height - Toolbar::height, bounds.width, Toolbar::height};
    // Just below the bottom edge.
    const Rect gone = shown.offsetBy(0, Toolbar::height);
    // Kept visible during the slide even when hiding; the completion applies the final hidden
    // state.
    m_toolbar->setHidden(false);
    m_toolbar->applyFrame(hidden ? shown : gone);
    ViewController* top = topViewController();
    View::animate(
        0.2,
        [&] {
            m_toolbar->setFrame(hidden ? gone : shown);
            if (top != nullptr && top->isViewLoaded())
                top->view()->setFrame(contentFrame());
        },
        [this, alive = std::weak_ptr<int>(m_lifetime)](bool) {
            // Uses the current flag, so a later toggle made during the slide wins.
            if (!alive.expired())
                m_toolbar->setHidden(m_toolbarHidden);
        });
}

} // namespace orbisend::ui

#pragma once

#include <memory>
#include <vector>

#include "uikit/NavigationBar.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

namespace orbisend::ui {

// A stack of view controllers under a navigation bar, with an optional toolbar showing the top
// controller's toolbar items. Push and pop slide over 0.35 s on the main run loop's clock and call
// the appearance methods in the platform's order: the new controller's view loads, the old one
// will disappear, the new one will appear, then (after the slide) did disappear and did appear.
class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(ViewController* controller, bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    // The top controller, or what it presents modally.
    ViewController* visibleViewController() const;

    NavigationBar* navigationBar();
    Toolbar* toolbar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated = false);
    // The area between the bars where the top controller's view goes, in this view's coordinates.
    Rect contentFrame() const;
    bool isTransitioning() const { return m_transitioning; }
    static constexpr double transitionDuration = 0.35;

    void loadView() override;

protected:
    std::vector<ViewController*> visibleChildren() const override;
    void toolbarItemsChanged(ViewController& child, bool animated) override;

private:
    void transition(ViewController* from, std::shared_ptr<ViewController> to, bool forward, bool animated,
        std::vector<std::shared_ptr<ViewController>> keepAlive);
    void layoutBars();
    void showBarsFor(ViewController* top, bool animated);
    void popFromBar();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    NavigationBar* m_bar = nullptr;
    Toolbar* m_toolbar = nullptr;
    bool m_barHidden = false;
    bool m_toolbarHidden = true;
    bool m_transitioning = false;
};

} // namespace orbisend::ui

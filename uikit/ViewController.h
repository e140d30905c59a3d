#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uikit/BarButtonItem.h"
#include "uikit/NavigationItem.h"
#include "uikit/Window.h"

namespace orbisend::ui {

class NavigationController;
class View;

enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };

// One screen: owns its view (made on first use by loadView, then viewDidLoad), hears when it
// appears and disappears and when the screen turns, and presents other controllers modally.
// Held by shared pointers: containers and presenters keep theirs alive while they show them.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    View* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    // Takes ownership of view.
    void setView(View* view);

    const std::string& title() const { return m_navigationItem.title(); }
    void setTitle(const std::string& title) { m_navigationItem.setTitle(title); }
    NavigationItem& navigationItem() { return m_navigationItem; }
    NavigationController* navigationController() const;
    ViewController* parentViewController() const { return m_parent; }

    const BarButtonItems& toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(BarButtonItems items, bool animated = false);

    // Modal presentation: the presented controller covers the window (or, for the form and page
    // sheets on a tablet, a centred panel); completion runs when it is in place.
    void presentViewController(
        std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller presents (or, when it presents nothing, itself).
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return m_presented.get(); }
    ViewController* presentingViewController() const { return m_presenting; }
    ModalPresentationStyle modalPresentationStyle() const { return m_modalStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalStyle = style; }

    InterfaceOrientation interfaceOrientation() const;
    bool isAppeared() const { return m_appearance == Appearance::Appeared; }

    // Lifecycle; overrides call the base.
    virtual void loadView();
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void didReceiveMemoryWarning() { }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) { return true; }
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration);
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration);
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from);

    // Drives the appearance calls; containers and the window use these. Calls that would repeat
    // the current state are dropped, so each controller hears will/did once per change.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Window wiring: the size the root view gets and the rotation calls.
    void sendRotation(int phase, InterfaceOrientation orientation, InterfaceOrientation from, double duration);

protected:
    // The child controllers whose views are showing; appearance and rotation calls reach them.
    virtual std::vector<ViewController*> visibleChildren() const { return {}; }
    void setParent(ViewController* parent) { m_parent = parent; }
    // Called when the toolbar items change, for the navigation controller showing them.
    virtual void toolbarItemsChanged(ViewController&, bool) { }

private:
    friend class NavigationController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Window* hostWindow() const;
    Rect presentationFrame(Window& window) const;

    View* m_view = nullptr;
    NavigationItem m_navigationItem;
    ViewController* m_parent = nullptr;
    BarButtonItems m_toolbarItems;
    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting = nullptr;
    ModalPresentationStyle m_modalStyle = ModalPresentationStyle::FullScreen;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearingAnimated = false;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace orbisend::ui

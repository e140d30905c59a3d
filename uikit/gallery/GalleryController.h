#pragma once

#include <memory>

#include "uikit/ViewController.h"

namespace orbisend::ui {

class NavigationController;

// The toolkit's review screen: every control on one page under a navigation bar and toolbar,
// with rows that push a table page and an alerts page onto the same stack.
class GalleryController : public ViewController {
public:
    GalleryController();
    ~GalleryController() override;
    // The gallery inside its navigation controller, ready to be a window's root.
    static std::shared_ptr<NavigationController> makeStack();

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace orbisend::ui

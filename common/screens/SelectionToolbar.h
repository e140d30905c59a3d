#pragma once

#include <functional>
#include <memory>

#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Label.h"
#include "uikit/ViewController.h"

namespace orbisend {

// The toolbar of a screen whose items are checked before they go: "Send", the count
// ("Selected: %d") and "Select All", which turns into a red "Deselect All" once every item is
// checked. The screen keeps its items and tells the toolbar the counts after every change.
class SelectionToolbar {
public:
    struct Actions {
        std::function<void()> send;
        std::function<void()> selectAll;
        std::function<void()> deselectAll;
    };

    // Puts the toolbar on owner; the count is drawn in accent.
    void install(ui::ViewController& owner, ui::Color accent, Actions actions);
    void update(int selected, int total);
    ui::Label* label() const { return m_label; }

private:
    std::shared_ptr<ui::BarButtonItem> selectAllButton();
    std::shared_ptr<ui::BarButtonItem> deselectAllButton();

    ui::ViewController* m_owner = nullptr;
    ui::Label* m_label = nullptr;
    Actions m_actions;
};

} // namespace orbisend

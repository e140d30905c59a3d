#pragma once

#include <functional>
#include <string>

#include "uikit/BarButtonItem.h"

namespace orbisend::ui {

// What a view controller shows in the navigation bar while it is on top: a title (or a title
// view), left and right items, and whether the back button shows.
class NavigationItem {
public:
    NavigationItem() = default;
    ~NavigationItem();
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    // Takes ownership of view; null removes it.
    View* titleView() const { return m_titleView; }
    void setTitleView(View* view);

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return m_left.empty() ? nullptr : m_left.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const BarButtonItems& leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(BarButtonItems items, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return m_right.empty() ? nullptr : m_right.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    // Right items, the first one outermost (rightmost).
    const BarButtonItems& rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(BarButtonItems items, bool animated = false);
    std::shared_ptr<BarButtonItem> backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { m_back = std::move(item); }
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);

    // The bar showing the item listens here.
    void setChangeHandler(std::function<void(bool animated)> handler) { m_changed = std::move(handler); }

private:
    void changed(bool animated);
    std::string m_title;
    View* m_titleView = nullptr;
    BarButtonItems m_left;
    BarButtonItems m_right;
    std::shared_ptr<BarButtonItem> m_back;
    bool m_hidesBackButton = false;
    std::function<void(bool)> m_changed;
};

} // namespace orbisend::ui

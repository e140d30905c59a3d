/*
 * Holds what a bar shows for one controller, and every setter except the back item calls the
 * change handler so the showing bar can rebuild. The item owns its title view, marking it as
 * externally owned while held and destroying it when replaced or when the item goes.
 */
#include "uikit/NavigationItem.h"

#include "uikit/View.h"

namespace orbisend::ui {

NavigationItem::~NavigationItem()
{
    // Clears the external-ownership mark before destroying the view through the pointer returned
    // by takeFromSuperview.
    if (m_titleView != nullptr) {
        m_titleView->setOwnedExternally(false);
        m_titleView->takeFromSuperview().reset();
    }
}

void NavigationItem::setTitle(const std::string& title)
{
    m_title = title;
    // Title changes never ask for animation.
    changed(false);
}

void NavigationItem::setTitleView(View* view)
{
    // Setting the current view again must not destroy it.
    if (m_titleView == view)
        return;
    if (m_titleView != nullptr) {
        m_titleView->setOwnedExternally(false);
        m_titleView->takeFromSuperview().reset();
    }
    m_titleView = view;
    if (view != nullptr)
        view->setOwnedExternally(true);
    changed(false);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated)
{
    setLeftBarButtonItems(item ? BarButtonItems {std::move(item)} : BarButtonItems {}, animated);
}

void NavigationItem::setLeftBarButtonItems(BarButtonItems items, bool animated)
{
    m_left = std::move(items);
    changed(animated);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated)
{
    setRightBarButtonItems(item ? BarButtonItems {std::move(item)} : BarButtonItems {}, animated);
}

void NavigationItem::setRightBarButtonItems(BarButtonItems items, bool animated)
{
    m_right = std::move(items);
    changed(animated);
}

void NavigationItem::setHidesBackButton(bool hides, bool animated)
{
    m_hidesBackButton = hides;
    changed(animated);
}

void NavigationItem::changed(bool animated)
{
    // Until a bar installs a handler, changes go unnoticed.
    if (m_changed)
        m_changed(animated);
}

} // namespace orbisend::ui

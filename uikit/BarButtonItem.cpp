/*
 * Builds and updates bar button items. The factory functions create an item with make_shared and
 * fill its fields; a system item also gets its title from systemTitle and a style picked from its
 * kind. Each setter stores its value and then calls changed(), which forwards to whatever change
 * handler the showing bar installed. trigger() runs the action only while the item is enabled and
 * has an action. A custom view is flagged as owned externally while the item holds it, and the
 * destructor undoes that and takes the view out of its superview.
 */
#include "uikit/BarButtonItem.h"

#include "foundation/Localization.h"
#include "uikit/View.h"

namespace orbisend::ui {

namespace {

// Word titles go through localized; the symbol titles are returned as they stand, and the two
// space kinds have no title at all.
std::string systemTitle(BarButtonSystemItem item)
{
    switch (item) {
    case BarButtonSystemItem::Done:
        return localized("Done");
    case BarButtonSystemItem::Cancel:
        return localized("Cancel");
    case BarButtonSystemItem::Edit:
        return localized("Edit");
    case BarButtonSystemItem::Save:
        return localized("Save");
    case BarButtonSystemItem::Add:
        return "+";
    case BarButtonSystemItem::Action:
        return "\u2197";
    case BarButtonSystemItem::Camera:
        return "\u25C9";
    case BarButtonSystemItem::Trash:
        return "\u2715";
    case BarButtonSystemItem::Refresh:
        return "\u21BB";
    case BarButtonSystemItem::Stop:
        return "\u2715";
    case BarButtonSystemItem::Search:
        return "\u2315";
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace:
        return "";
    }
    // Reached only when the value is none of the enumerators, for example one cast from a stray
    // integer.
    return "";
}

} // namespace

BarButtonItem::BarButtonItem() = default;

BarButtonItem::~BarButtonItem()
{
    // The flag set in withCustomView is cleared first, then the view is taken from its superview
    // and the returned handle is reset along with the item.
    if (m_customView != nullptr) {
        m_customView->setOwnedExternally(false);
        m_customView->takeFromSuperview().reset();
    }
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(
    const std::string& title, BarButtonItemStyle style, Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_title = title;
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(const Image& image, BarButtonItemStyle style, Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_image = image;
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem systemItem, Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_systemItem = systemItem;
    item->m_title = systemTitle(systemItem);
    // Only Done gets the Done style; every other system item, the spaces included, is Bordered.
    item->m_style = systemItem == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(View* view)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_customView = view;
    // A null view still yields an item, one with no custom view and nothing flagged.
    if (view != nullptr)
        view->setOwnedExternally(true);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace()
{
    return withSystemItem(BarButtonSystemItem::FlexibleSpace);
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width)
{
    // m_width is written directly rather than through setWidth, so no change is signalled; a
    // freshly made item has no handler to tell anyway.
    auto item = withSystemItem(BarButtonSystemItem::FixedSpace);
    item->m_width = width;
    return item;
}

void BarButtonItem::setTitle(const std::string& title)
{
    m_title = title;
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style)
{
    m_style = style;
    changed();
}

void BarButtonItem::setTintColor(std::optional<Color> tint)
{
    m_tint = tint;
    changed();
}

void BarButtonItem::setImage(const Image& image)
{
    m_image = image;
    changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    changed();
}

void BarButtonItem::setWidth(double width)
{
    m_width = width;
    changed();
}

void BarButtonItem::trigger()
{
    if (m_enabled && m_action) {
        // Calling a copy keeps the callable alive if the action calls setAction on this item,
        // which would otherwise destroy the function while it runs.
        auto action = m_action; // the action may replace itself
        action(*this);
    }
}

void BarButtonItem::changed()
{
    // An item with no handler, such as one not yet on a bar, stores its changes silently.
    if (m_changed)
        m_changed();
}

} // namespace orbisend::ui

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uikit/Color.h"
#include "uikit/Image.h"

namespace orbisend::ui {

class View;

enum class BarButtonItemStyle { Plain, Bordered, Done };
enum class BarButtonSystemItem {
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Action,
    Camera,
    Trash,
    Refresh,
    Stop,
    Search
};

// An entry of a navigation bar or toolbar: a titled or pictured button in one of three styles,
// a view of the caller's, or a fixed or flexible space. Bars draw it and call its action when
// it is tapped; changes to the title, tint or enabled flag show at once.
class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> withTitle(
        const std::string& title, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(const Image& image, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = {});
    // Takes ownership of view.
    static std::shared_ptr<BarButtonItem> withCustomView(View* view);
    static std::shared_ptr<BarButtonItem> flexibleSpace();
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    BarButtonItem();
    ~BarButtonItem();
    BarButtonItem(const BarButtonItem&) = delete;
    BarButtonItem& operator=(const BarButtonItem&) = delete;

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style);
    const std::optional<Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> tint);
    const Image& image() const { return m_image; }
    void setImage(const Image& image);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    double width() const { return m_width; }
    void setWidth(double width);
    View* customView() const { return m_customView; }
    std::optional<BarButtonSystemItem> systemItem() const { return m_systemItem; }
    bool isFlexibleSpace() const { return m_systemItem == BarButtonSystemItem::FlexibleSpace; }
    bool isFixedSpace() const { return m_systemItem == BarButtonSystemItem::FixedSpace; }
    bool isSpace() const { return isFlexibleSpace() || isFixedSpace(); }

    void setAction(Action action) { m_action = std::move(action); }
    // What a tap does: runs the action when enabled.
    void trigger();

    // The bar showing the item listens here to redraw it.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void changed();
    std::string m_title;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    std::optional<Color> m_tint;
    Image m_image;
    bool m_enabled = true;
    int m_tag = 0;
    double m_width = 0;
    View* m_customView = nullptr;
    std::optional<BarButtonSystemItem> m_systemItem;
    Action m_action;
    std::function<void()> m_changed;
};

using BarButtonItems = std::vector<std::shared_ptr<BarButtonItem>>;

} // namespace orbisend::ui

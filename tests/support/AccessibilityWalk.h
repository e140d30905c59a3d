#pragma once

#include <QAccessible>
#include <QLineEdit>
#include <string>
#include <vector>

#include "uikit/Control.h"
#include "uikit/ScrollView.h"
#include "uikit/TableViewCell.h"
#include "uikit/View.h"
#include "uikit/Window.h"

namespace orbisend {

// What a screen reader finds on the window: every visible node of Qt's accessibility tree with
// its role, name, state and value, walked from the window's top level as an assistive tool does.
struct AccessibleNode {
    QAccessible::Role role;
    std::string name;
    QAccessible::State state;
    std::string value;
    QObject* object;
    // A view a person acts on: a control, a table row, a line edit, or a view that takes the
    // keyboard's focus on its own.
    bool actionable;
};

inline bool isActionable(QObject* object)
{
    if (qobject_cast<QLineEdit*>(object) != nullptr)
        return true;
    auto* widget = dynamic_cast<ui::ViewWidget*>(object);
    if (widget == nullptr || widget->view() == nullptr)
        return false;
    const ui::View* view = widget->view();
    // Scroll views and the window take keys to move what they show, not to act.
    const bool scrolls
        = dynamic_cast<const ui::ScrollView*>(view) != nullptr || dynamic_cast<const ui::Window*>(view) != nullptr;
    return dynamic_cast<const ui::Control*>(view) != nullptr || dynamic_cast<const ui::TableViewCell*>(view) != nullptr
        || (widget->focusPolicy() != Qt::NoFocus && !scrolls);
}

inline void collectAccessibleNodes(QAccessibleInterface* node, std::vector<AccessibleNode>& nodes)
{
    for (int index = 0; index < node->childCount(); ++index) {
        QAccessibleInterface* child = node->child(index);
        if (child == nullptr || child->state().invisible)
            continue;
        std::string value;
        if (QAccessibleValueInterface* values = child->valueInterface())
            value = values->currentValue().toString().toStdString();
        nodes.push_back({child->role(), child->text(QAccessible::Name).toStdString(), child->state(), value,
            child->object(), isActionable(child->object())});
        collectAccessibleNodes(child, nodes);
    }
}

inline std::vector<AccessibleNode> accessibleNodes(const ui::Window& window)
{
    QAccessible::setActive(true);
    std::vector<AccessibleNode> nodes;
    QWidget* top = window.widget()->window();
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(top))
        collectAccessibleNodes(root, nodes);
    return nodes;
}

// The actionable nodes a screen reader could not tell the user about: no name, or a role that
// says nothing of what the node does.
inline std::vector<std::string> unnamedControls(const ui::Window& window)
{
    std::vector<std::string> faults;
    for (const AccessibleNode& node : accessibleNodes(window)) {
        if (!node.actionable)
            continue;
        const bool roleSays = node.role == QAccessible::Button || node.role == QAccessible::CheckBox
            || node.role == QAccessible::ListItem || node.role == QAccessible::Slider
            || node.role == QAccessible::EditableText || node.role == QAccessible::AlertMessage;
        const std::string what = std::string(node.object->metaObject()->className()) + " named \"" + node.name
            + "\" with role " + std::to_string(static_cast<int>(node.role));
        if (!roleSays || node.name.empty())
            faults.push_back(what);
    }
    return faults;
}

} // namespace orbisend

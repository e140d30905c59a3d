/*
 * Exposes every view to Qt's accessibility layer. A factory installed once gives each ViewWidget
 * that still has a view a ViewAccessible. That object reads role, name, state and value from the
 * view's virtual accessibility methods on every query, so it never holds stale answers. The
 * "press" and "toggle" actions both go to accessibilityActivate, and the value interface is
 * offered only to views that report a value. Once a widget has forgotten its view, each query
 * falls back to Qt's plain widget answers.
 */
#include "uikit/ViewAccessible.h"

#include <mutex>

#include "uikit/View.h"

namespace orbisend::ui {

namespace {

// None becomes Client, a generic container. The switch has no default, so the final return covers
// any value outside the listed enumerators.
QAccessible::Role qtRole(AccessibilityRole role)
{
    switch (role) {
    case AccessibilityRole::None:
        return QAccessible::Client;
    case AccessibilityRole::Text:
        return QAccessible::StaticText;
    case AccessibilityRole::Image:
        return QAccessible::Graphic;
    case AccessibilityRole::Button:
        return QAccessible::Button;
    case AccessibilityRole::CheckBox:
        return QAccessible::CheckBox;
    case AccessibilityRole::ListItem:
        return QAccessible::ListItem;
    case AccessibilityRole::List:
        return QAccessible::List;
    case AccessibilityRole::Slider:
        return QAccessible::Slider;
    case AccessibilityRole::TextField:
        return QAccessible::EditableText;
    case AccessibilityRole::ProgressBar:
        return QAccessible::ProgressBar;
    case AccessibilityRole::Alert:
        return QAccessible::AlertMessage;
    }
    return QAccessible::Client;
}

// Qt calls this for each object it wants an interface for. Anything other than a ViewWidget still
// bound to a view gets nullptr, so Qt uses its other factories or its built-in interfaces.
QAccessibleInterface* viewAccessibleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    auto* viewWidget = dynamic_cast<ViewWidget*>(widget);
    if (viewWidget == nullptr || viewWidget->view() == nullptr)
        return nullptr;
    return new ViewAccessible(widget);
}

} // namespace

ViewAccessible::ViewAccessible(QWidget* widget)
    : QAccessibleWidget(widget)
{ }

// The widget is looked up again on every call, so after ViewWidget::forget this returns null and
// every caller takes its fallback path.
View* ViewAccessible::view() const
{
    auto* viewWidget = dynamic_cast<ViewWidget*>(widget());
    return viewWidget == nullptr ? nullptr : viewWidget->view();
}

QAccessible::Role ViewAccessible::role() const
{
    const View* shown = view();
    return shown == nullptr ? QAccessible::Client : qtRole(shown->accessibilityRole());
}

QString ViewAccessible::text(QAccessible::Text kind) const
{
    const View* shown = view();
    if (shown == nullptr)
        return QAccessibleWidget::text(kind);
    // Only Name and Value come from the view; every other text kind keeps the widget's own answer.
    switch (kind) {
    case QAccessible::Name:
        return QString::fromStdString(shown->accessibilityName());
    case QAccessible::Value:
        if (const std::optional<AccessibilityValue> value = shown->accessibilityValue()) {
            // A progress bar reads as a percentage of its range: value 30 in 0 to 60 gives "50 %".
            // Other views, and a bar whose maximum is not above its minimum (a zero or negative
            // span), read the raw number.
            if (shown->accessibilityRole() == AccessibilityRole::ProgressBar && value->maximum > value->minimum)
                return QStringLiteral("%1 %").arg(
                    qRound((value->value - value->minimum) / (value->maximum - value->minimum) * 100));
            return QString::number(value->value);
        }
        return {};
    default:
        return QAccessibleWidget::text(kind);
    }
}

// Starts from Qt's own state for the widget, such as visibility and focus, and only adds the
// view's flags.
QAccessible::State ViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    const View* shown = view();
    if (shown == nullptr)
        return state;
    const AccessibilityState own = shown->accessibilityState();
    if (own.disabled) {
        state.disabled = true;
        // A disabled view is also made unfocusable, so a screen reader does not offer to move
        // focus onto it.
        state.focusable = false;
    }
    if (own.selected) {
        state.selectable = true;
        state.selected = true;
    }
    // List items count as selectable even when they are not selected.
    if (shown->accessibilityRole() == AccessibilityRole::ListItem)
        state.selectable = true;
    if (own.checkable) {
        state.checkable = true;
        state.checked = own.checked;
    }
    return state;
}

// Qt asks for the value interface separately. Offering it only when accessibilityValue is present
// keeps views without a value from being read like sliders.
void* ViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface && view() != nullptr && view()->accessibilityValue())
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QStringList ViewAccessible::actionNames() const
{
    // The widget's own actions stay; enabled buttons and list items put "press" first, and check
    // boxes put "toggle" first.
    QStringList names = QAccessibleWidget::actionNames();
    const View* shown = view();
    if (shown == nullptr || shown->accessibilityState().disabled)
        return names;
    switch (shown->accessibilityRole()) {
    case AccessibilityRole::Button:
    case AccessibilityRole::ListItem:
        names.prepend(pressAction());
        break;
    case AccessibilityRole::CheckBox:
        names.prepend(toggleAction());
        break;
    default:
        break;
    }
    return names;
}

// "Press" and "toggle" both run accessibilityActivate, and its result is not used. Other actions,
// and any action on a disabled view, go to the widget's default handling.
void ViewAccessible::doAction(const QString& action)
{
    View* shown = view();
    if (shown != nullptr && !shown->accessibilityState().disabled
        && (action == pressAction() || action == toggleAction())) {
        shown->accessibilityActivate();
        return;
    }
    QAccessibleWidget::doAction(action);
}

QVariant ViewAccessible::currentValue() const
{
    // An empty QVariant means there is no view or the view reports no value.
    const std::optional<AccessibilityValue> value = view() ? view()->accessibilityValue() : std::nullopt;
    return value ? QVariant(value->value) : QVariant();
}

// Values are set by the view's own controls; a screen reader reads them.
void ViewAccessible::setCurrentValue(const QVariant&) { }

QVariant ViewAccessible::maximumValue() const
{
    const std::optional<AccessibilityValue> value = view() ? view()->accessibilityValue() : std::nullopt;
    return value ? QVariant(value->maximum) : QVariant();
}

QVariant ViewAccessible::minimumValue() const
{
    const std::optional<AccessibilityValue> value = view() ? view()->accessibilityValue() : std::nullopt;
    return value ? QVariant(value->minimum) : QVariant();
}

QVariant ViewAccessible::minimumStepSize() const { return QVariant(0.0); }

// Each view's constructor calls this; call_once installs the factory only once, even when calls
// come from several threads.
void installViewAccessibility()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(viewAccessibleFactory); });
}

} // namespace orbisend::ui

#pragma once

#include <QAccessibleWidget>

namespace orbisend::ui {

class View;

// What a screen reader reads of a view: the role, name, state and value the view gives
// (View::accessibilityRole and the rest), its "press" and "toggle" actions, and for sliders and
// progress bars the value. Qt asks the factory installed here for every widget of a view.
class ViewAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ViewAccessible(QWidget* widget);

    View* view() const;
    QAccessible::Role role() const override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;
};

// Installs the factory once; every view's constructor calls it.
void installViewAccessibility();

} // namespace orbisend::ui

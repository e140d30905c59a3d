#pragma once

#include <string>

#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend::ui {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray };

// One row of a table: an image, a text label and (for the value and subtitle styles) a detail
// label laid out per style, an accessory (mark or view) on the right, optional background views.
// Tables keep cells by reuse identifier; prepareForReuse runs before a cell is handed out again.
class TableViewCell : public View {
public:
    TableViewCell(TableViewCellStyle style, const std::string& reuseIdentifier);

    TableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    Label* textLabel() const { return m_textLabel; }
    Label* detailTextLabel() const { return m_detailTextLabel; }
    ImageView* imageView() const { return m_imageView; }
    View* contentView() const { return m_contentView; }

    TableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessoryType type);
    View* accessoryView() const { return m_accessoryView; }
    // Takes ownership of view.
    void setAccessoryView(View* view);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    // Takes ownership; drawn behind the content.
    void setBackgroundView(View* view);
    View* backgroundView() const { return m_backgroundView; }
    void setSelectedBackgroundView(View* view);

    // The line under the row; the table sets its own.
    void setSeparatorColor(const Color& color);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    // The keyboard's focus is on the row: a ring around it.
    bool isKeyboardFocused() const { return m_keyboardFocused; }
    void setKeyboardFocused(bool focused);

    virtual void prepareForReuse();
    void layoutSubviews() override;
    void draw(QPainter& painter, const Rect& rect) override;

    // A row is a list item named by the texts it shows; Return or a screen reader's press selects
    // it as a tap does.
    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::ListItem; }
    std::string accessibilityName() const override;
    AccessibilityState accessibilityState() const override;
    bool accessibilityActivate() override;

private:
    void updateSelectionLook();
    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    View* m_contentView;
    Label* m_textLabel;
    Label* m_detailTextLabel;
    ImageView* m_imageView;
    View* m_accessoryView = nullptr;
    View* m_backgroundView = nullptr;
    View* m_selectedBackgroundView = nullptr;
    TableViewCellAccessoryType m_accessoryType = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Blue;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_keyboardFocused = false;
    Color m_separatorColor = Color::white(0.88);
};

} // namespace orbisend::ui

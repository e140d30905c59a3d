#pragma once

#include <string>

#include "uikit/Control.h"
#include "uikit/Font.h"

class QLineEdit;

namespace orbisend::ui {

class TextField;

// Hears the editing of a text field. The delegate must outlive the field.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) { }
    virtual void textFieldDidEndEditing(TextField&) { }
    // Before the text changes to proposed; false keeps the old text.
    virtual bool shouldChangeText(TextField&, const std::string&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class ReturnKeyType { Default, Go, Next, Search, Send, Done };
enum class ClearButtonMode { Never, WhileEditing, UnlessEditing, Always };

// A one-line text entry on a Qt line edit: text, placeholder, font and colour, border style, the
// return key (its type decides nothing on Linux but is kept for the screens that set it), and a
// delegate asked on return and told about editing. Sends EditingChanged and EditingDidEndOnExit.
class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});

    std::string text() const;
    void setText(const std::string& text);
    std::string placeholder() const;
    void setPlaceholder(const std::string& placeholder);
    void setFont(const Font& font);
    const Font& font() const { return m_font; }
    void setTextColor(const Color& color);
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TextBorderStyle style);
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    ClearButtonMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(ClearButtonMode mode);
    bool isSecureTextEntry() const;
    void setSecureTextEntry(bool secure);
    TextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextFieldDelegate* delegate) { m_delegate = delegate; }

    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return m_editing; }
    // What pressing the return key does: asks the delegate, then ends editing on yes.
    void pressReturnKey();

    QLineEdit* lineEdit() const { return m_edit; }
    bool wantsTouches() const override { return false; }
    void layoutSubviews() override;
    void draw(QPainter& painter, const Rect& rect) override;
    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::TextField; }
    std::string accessibilityName() const override;

protected:
    void pointScaleChanged() override;
    void accessibilityLabelChanged() override;

private:
    // The line edit is what a screen reader lands on when typing: it carries the field's name.
    void nameLineEdit();
    void beginEditing();
    void endEditing();
    void showStartOfText();

    QLineEdit* m_edit;
    Font m_font = Font::systemFontOfSize(17);
    TextFieldDelegate* m_delegate = nullptr;
    TextBorderStyle m_borderStyle = TextBorderStyle::None;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    ClearButtonMode m_clearButtonMode = ClearButtonMode::Never;
    bool m_editing = false;
    std::string m_lastText;
};

} // namespace orbisend::ui

#pragma once

#include <functional>
#include <string>

#include "uikit/BarStyle.h"
#include "uikit/Button.h"
#include "uikit/TextField.h"
#include "uikit/View.h"

namespace orbisend::ui {

class SearchBar;

// Hears a search bar. The delegate must outlive the bar.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void textDidChange(SearchBar&, const std::string&) { }
    virtual void searchBarTextDidBeginEditing(SearchBar&) { }
    virtual void searchBarSearchButtonClicked(SearchBar&) { }
    virtual void searchBarCancelButtonClicked(SearchBar&) { }
};

// The 44-point search bar: a rounded search field with a placeholder and an optional "Cancel"
// button; every change of the text reaches the delegate.
class SearchBar : public View {
public:
    explicit SearchBar(const Rect& frame = {});

    std::string text() const { return m_field->text(); }
    void setText(const std::string& text);
    std::string placeholder() const { return m_field->placeholder(); }
    void setPlaceholder(const std::string& placeholder) { m_field->setPlaceholder(placeholder); }
    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool shows, bool animated = false);
    void setBarStyle(BarStyle style);
    void setTintColor(std::optional<Color> tint);
    void setDelegate(SearchBarDelegate* delegate) { m_delegate = delegate; }
    TextField* textField() const { return m_field; }
    Button* cancelButton() const { return m_cancel; }

    bool resignFirstResponder() { return m_field->resignFirstResponder(); }
    void layoutSubviews() override;
    void draw(QPainter& painter, const Rect& rect) override;

private:
    class Listener;
    TextField* m_field;
    Button* m_cancel;
    std::unique_ptr<TextFieldDelegate> m_listener;
    SearchBarDelegate* m_delegate = nullptr;
    bool m_showsCancel = false;
    BarStyle m_style = BarStyle::Default;
    std::optional<Color> m_tint;
};

} // namespace orbisend::ui

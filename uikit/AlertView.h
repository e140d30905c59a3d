#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend::ui {

class AlertView;

// Hears the answer of an alert. The delegate must outlive the alerts it answers.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView& alertView, int buttonIndex) = 0;
    virtual void didDismissWithButtonIndex(AlertView&, int) { }
};

// The standard alert: a title, a message, a cancel button (index 0 when there is one) and other
// buttons, answered by index to a delegate or a handler. It is a panel centred in the main window
// over a dimmed backdrop; the window owns it while it shows (create it with new, then show()).
// Callers may add their own sub-views (a check box under the message): the title and message keep
// to the top and the buttons to the bottom, so making the alert taller leaves room between them.
class AlertView : public View {
public:
    AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate,
        const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles = {});
    ~AlertView() override;

    const std::string& title() const { return m_title; }
    const std::string& message() const { return m_message; }
    void setMessage(const std::string& message);
    AlertViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(AlertViewDelegate* delegate) { m_delegate = delegate; }
    void setClickedHandler(std::function<void(AlertView&, int)> handler) { m_handler = std::move(handler); }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancelIndex; }
    Button* buttonAtIndex(int index) const;
    Label* titleLabel() const { return m_titleLabel; }
    Label* messageLabel() const { return m_messageLabel; }

    void show();
    bool isVisible() const { return m_visible; }
    // Closes the alert as if index was chosen, without calling clickedButtonAtIndex.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // Every alert of this kind on screen now, oldest first.
    static std::vector<AlertView*> visibleAlerts();

    void layoutSubviews() override;
    void draw(QPainter& painter, const Rect& rect) override;
    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::Alert; }
    std::string accessibilityName() const override
    {
        return m_message.empty() ? m_title : m_title.empty() ? m_message : m_title + "\n" + m_message;
    }
    static constexpr double width = 284;

protected:
    // The height the title, message and buttons need.
    double naturalHeight() const;
    double contentBottom() const;

private:
    void rebuildButtons();
    void buttonTapped(int index);
    std::string m_title;
    std::string m_message;
    AlertViewDelegate* m_delegate;
    std::function<void(AlertView&, int)> m_handler;
    std::vector<std::string> m_buttonTitles;
    std::vector<Button*> m_buttons;
    int m_cancelIndex = -1;
    Label* m_titleLabel;
    Label* m_messageLabel;
    WeakView<View> m_backdrop;
    bool m_visible = false;
};

} // namespace orbisend::ui

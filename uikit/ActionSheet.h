#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend::ui {

enum class ActionSheetStyle { Default, BlackTranslucent, BlackOpaque };

// A list of choices that rises from the bottom of a view: an optional title, a red destructive
// button first, the other buttons, and the cancel button last. The answer is the button's index
// in that order; the view owns the sheet while it shows.
class ActionSheet : public View {
public:
    using Handler = std::function<void(ActionSheet&, int buttonIndex)>;

    ActionSheet(const std::string& title, const std::string& cancelButtonTitle,
        const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles,
        Handler handler = {});

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    ActionSheetStyle actionSheetStyle() const { return m_style; }
    void setActionSheetStyle(ActionSheetStyle style);
    int numberOfButtons() const { return static_cast<int>(m_buttons.size()); }
    std::string buttonTitleAtIndex(int index) const;
    Button* buttonAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancelIndex; }
    int destructiveButtonIndex() const { return m_destructiveIndex; }

    void showInView(View* view);
    void dismissWithClickedButtonIndex(int index, bool animated);
    bool isVisible() const { return m_visible; }

    bool wantsTouches() const override { return true; }
    void draw(QPainter& painter, const Rect& rect) override;

private:
    void tapped(int index);
    Label* m_title;
    std::vector<Button*> m_buttons;
    int m_cancelIndex = -1;
    int m_destructiveIndex = -1;
    ActionSheetStyle m_style = ActionSheetStyle::Default;
    Handler m_handler;
    WeakView<View> m_backdrop;
    bool m_visible = false;
};

} // namespace orbisend::ui

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend::ui {

// The kinds of a queued alert's buttons, numbered as callers pass them.
enum MBAlertViewItemType {
    MBAlertViewItemTypeDefault = 0,
    MBAlertViewItemTypeDestructive = 1,
    MBAlertViewItemTypePositive = 2
};

// The queued alert: a body text, buttons of three kinds each with an action, and an optional cancel
// button. Alerts wait in one display queue and show one at a time in the main window; tapping a
// button runs its action once and closes the alert, after which the next queued one appears.
// The queue owns an alert from addToDisplayQueue until it closes.
class MBAlertView : public View {
public:
    using Block = std::function<void()>;

    // cancelTitle may be empty for no cancel button.
    static MBAlertView* alertWithBody(const std::string& body, const std::string& cancelTitle, Block cancelBlock);
    ~MBAlertView() override;

    void addButtonWithText(const std::string& text, int type, Block block);
    // Makes the last added button answer Escape, for an alert without a cancel button whose
    // safe answer is one of its own (a question's "Decline").
    void setLastButtonAnswersEscape();
    void addToDisplayQueue();
    // Closes the alert without running an action.
    void dismiss();

    const std::string& body() const { return m_body; }
    Label* bodyLabel() const { return m_bodyLabel; }
    // A picture above the body; shown when it holds an image, scaled to fit the panel's width.
    ImageView* imageView() const { return m_imageView; }
    // Buttons in display order: the added ones, then the cancel button.
    std::vector<Button*> buttons() const;
    Button* buttonWithText(const std::string& text) const;
    bool isOnScreen() const { return m_onScreen; }

    // The alert on screen now, or null; and how many wait behind it.
    static MBAlertView* currentAlert();
    static std::size_t queuedCount();
    // Drops every queued and shown alert (for tests and shutdown).
    static void clearQueue();
    static Color colorForItemType(int type);

    void layoutSubviews() override;
    void draw(QPainter& painter, const Rect& rect) override;

private:
    struct Item {
        std::string text;
        int type;
        Block block;
        Button* button = nullptr;
    };
    MBAlertView(const std::string& body, const std::string& cancelTitle, Block cancelBlock);
    void present();
    void close();
    void itemTapped(std::size_t index);
    static void showNext();
    double pictureHeight(double width) const;

    std::string m_body;
    Label* m_bodyLabel;
    ImageView* m_imageView;
    std::vector<Item> m_items;
    std::size_t m_cancelItems = 0;
    std::optional<std::size_t> m_escapeItem;
    WeakView<View> m_backdrop;
    bool m_onScreen = false;
    bool m_closing = false;
};

} // namespace orbisend::ui

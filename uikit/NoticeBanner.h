#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend::ui {

// The kinds of notice, numbered as the notices carry them.
enum class NoticeKind { Error = 0, Success = 1, Sticky = 2 };

// A banner across the top of a view: red for errors (title and message), green for success,
// blue for sticky notices. Error and success banners leave after 3 s; sticky ones stay until
// tapped. Tapping any banner dismisses it; a new banner in the same view replaces the old one.
class NoticeBanner : public View {
public:
    static NoticeBanner* showErrorIn(
        View* view, const std::string& title, const std::string& message, double originY = 20);
    static NoticeBanner* showSuccessIn(View* view, const std::string& title, double originY = 20);
    static NoticeBanner* showStickyIn(View* view, const std::string& title, double originY = 20);
    static NoticeBanner* show(
        View* view, NoticeKind kind, const std::string& title, const std::string& message, double originY);
    // The banner showing in view, or null.
    static NoticeBanner* bannerIn(View* view);

    NoticeKind kind() const { return m_kind; }
    const std::string& title() const { return m_title->text(); }
    const std::string& message() const { return m_message->text(); }
    void dismiss(bool animated);
    // A button at the banner's right that runs action and lets the banner go; a banner with
    // buttons stays actionDisplayDuration.
    Button* addAction(const std::string& title, std::function<void()> action);
    static constexpr double actionDisplayDuration = 10.0;
    static constexpr double displayDuration = 3.0;

    bool wantsTouches() const override { return true; }
    void touchesEnded(const Touch& touch) override;
    void draw(QPainter& painter, const Rect& rect) override;
    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::Alert; }
    std::string accessibilityName() const override;

private:
    NoticeBanner(NoticeKind kind, const std::string& title, const std::string& message, double width);
    NoticeKind m_kind;
    Label* m_title;
    Label* m_message;
    std::vector<Button*> m_actions;
    Timer m_timer;
    bool m_leaving = false;
};

} // namespace orbisend::ui

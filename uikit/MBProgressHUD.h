#pragma once

#include <functional>
#include <string>

#include "foundation/RunLoop.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend::ui {

enum class MBProgressHUDMode { Indeterminate, Determinate, Text, CustomView };

// The activity display: a dark rounded box centred over a view with a spinner, a progress
// ring or only text, and a label. It covers the view and takes its touches while shown. Hiding
// fades it out over 0.3 s and removes it; hide(animated, afterDelay) does that later.
class MBProgressHUD : public View {
public:
    explicit MBProgressHUD(View* view);
    ~MBProgressHUD() override;

    static MBProgressHUD* showHUDAddedTo(View* view, bool animated);
    // Hides the topmost display over view; false when there was none.
    static bool hideHUDForView(View* view, bool animated);
    static int hideAllHUDsForView(View* view, bool animated);
    static MBProgressHUD* HUDForView(View* view);

    MBProgressHUDMode mode() const { return m_mode; }
    void setMode(MBProgressHUDMode mode);
    const std::string& labelText() const { return m_label->text(); }
    void setLabelText(const std::string& text);
    const std::string& detailsLabelText() const { return m_details->text(); }
    void setDetailsLabelText(const std::string& text);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    // Takes ownership of view, shown in the custom-view mode.
    void setCustomView(View* view);
    void setCompletionBlock(std::function<void()> block) { m_completion = std::move(block); }
    bool removeFromSuperViewOnHide() const { return m_removeOnHide; }
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeOnHide = remove; }

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    bool isShowing() const { return m_showing; }
    Label* label() const { return m_label; }
    // The box's frame, in the display's coordinates.
    Rect boxFrame() const { return m_box; }

    bool wantsTouches() const override { return true; }
    void layoutSubviews() override;
    void draw(QPainter& painter, const Rect& rect) override;

private:
    void finishHiding();
    MBProgressHUDMode m_mode = MBProgressHUDMode::Indeterminate;
    ActivityIndicatorView* m_spinner;
    Label* m_label;
    Label* m_details;
    View* m_customView = nullptr;
    double m_progress = 0;
    bool m_removeOnHide = true;
    bool m_showing = false;
    Rect m_box;
    Timer m_hideTimer;
    std::function<void()> m_completion;
};

} // namespace orbisend::ui

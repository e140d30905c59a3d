#pragma once

#include "foundation/RunLoop.h"
#include "uikit/View.h"

namespace orbisend::ui {

// The striped progress bar of the transfer overlay: a dark track and a light-blue filled part
// with diagonal stripes that move to the right while the bar is animated (a redraw every 1/30 s
// on the main run loop's clock). Progress 0 draws the track only.
class YLProgressBar final : public View {
public:
    explicit YLProgressBar(const Rect& frame = {});
    ~YLProgressBar() override;

    float progress() const { return m_progress; }
    void setProgress(float progress);

    bool animated() const { return m_animated; }
    void setAnimated(bool animated);
    // The stripe phase in points, 0 to 14.
    double progressOffset() const { return m_progressOffset; }
    double cornerRadius() const { return m_cornerRadius; }
    const Timer& animationTimer() const { return m_animationTimer; }

    static constexpr double stripeInterval = 1.0 / 30;
    static constexpr double stripeSpacing = 14;
    static constexpr double stripeWidth = 7;
    static constexpr double stripeSlant = 8;

    void draw(QPainter& painter, const Rect& rect) override;
    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::ProgressBar; }
    std::optional<AccessibilityValue> accessibilityValue() const override
    {
        return AccessibilityValue {m_progress, 0, 1};
    }

private:
    void tick();

    float m_progress = 0;
    bool m_animated = false;
    double m_progressOffset = 0;
    double m_cornerRadius = 0;
    Timer m_animationTimer;
};

} // namespace orbisend::ui

#pragma once

#include "foundation/RunLoop.h"
#include "uikit/View.h"

namespace orbisend::ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

// The spinning wheel of twelve spokes; turns a step every 1/12 s on the main run loop's clock.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorStyle style);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    void setColor(const Color& color);

    void draw(QPainter& painter, const Rect& rect) override;

private:
    ActivityIndicatorStyle m_style;
    Color m_color;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    int m_step = 0;
    Timer m_timer;
};

} // namespace orbisend::ui

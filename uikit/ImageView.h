#pragma once

#include <vector>

#include "foundation/RunLoop.h"
#include "uikit/Image.h"
#include "uikit/View.h"

namespace orbisend::ui {

// Shows an image in its content mode, or plays a list of images as an animation: the whole list
// once every animationDuration seconds on the main run loop's clock, until stopped.
class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(const Image& image);

    const Image& image() const { return m_image; }
    void setImage(const Image& image);
    const Image& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const Image& image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    const std::vector<Image>& animationImages() const { return m_animationImages; }
    void setAnimationImages(std::vector<Image> images);
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds) { m_animationDuration = seconds; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    // The frame of the animation being shown (0 when not animating).
    std::size_t currentAnimationFrame() const { return m_frameIndex; }

    Size sizeThatFits(Size) const override { return m_image.size(); }
    void draw(QPainter& painter, const Rect& rect) override;

    // Where an image of size goes inside rect for mode.
    static Rect placement(Size image, const Rect& rect, ContentMode mode);

private:
    void advanceFrame();
    Image m_image;
    Image m_highlightedImage;
    bool m_highlighted = false;
    std::vector<Image> m_animationImages;
    double m_animationDuration = 0;
    bool m_animating = false;
    std::size_t m_frameIndex = 0;
    Timer m_timer;
};

} // namespace orbisend::ui

/*
 * Draws one image placed by the view's content mode, or the highlighted image when highlighted and
 * set. While animating it draws one frame of a list, stepped by a repeating timer on the main run
 * loop. Each setter stores its value and asks for a redraw. draw picks which image to show, and
 * placement works out where it goes.
 */
#include "uikit/ImageView.h"

#include <QPainter>
#include <QPainterPath>

namespace orbisend::ui {

ImageView::ImageView(const Rect& frame)
    : View(frame)
{
    // Image views don't take touches unless a caller enables them.
    setUserInteractionEnabled(false);
}

// The frame takes the image's own size at the origin.
ImageView::ImageView(const Image& image)
    : ImageView(Rect {{0, 0}, image.size()})
{
    m_image = image;
}

void ImageView::setImage(const Image& image)
{
    m_image = image;
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(const Image& image)
{
    m_highlightedImage = image;
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void ImageView::setAnimationImages(std::vector<Image> images)
{
    m_animationImages = std::move(images);
    m_frameIndex = 0;
    // An empty list also stops any running animation, so draw falls back to the still images.
    if (m_animationImages.empty())
        stopAnimating();
    setNeedsDisplay();
}

void ImageView::startAnimating()
{
    // Does nothing if already animating, if there are no frames, or without a main run loop to
    // host the timer.
    if (m_animating || m_animationImages.empty() || !RunLoop::hasMain())
        return;
    m_animating = true;
    m_frameIndex = 0;
    // The whole list plays once per cycle, so each frame lasts cycle / count. With no duration set
    // the cycle is count / 30, which gives 30 frames a second. For example, 10 frames with a
    // duration of 2 get 0.2 s each.
    const double cycle = m_animationDuration > 0 ? m_animationDuration : m_animationImages.size() / 30.0;
    m_timer = Timer::repeating(RunLoop::main(), cycle / m_animationImages.size(), [this] { advanceFrame(); });
    setNeedsDisplay();
}

void ImageView::stopAnimating()
{
    m_timer.invalidate();
    m_animating = false;
    m_frameIndex = 0;
    setNeedsDisplay();
}

void ImageView::advanceFrame()
{
    // The max(1, …) keeps the modulo away from zero if the list was emptied while the timer ran.
    m_frameIndex = (m_frameIndex + 1) % std::max<std::size_t>(1, m_animationImages.size());
    setNeedsDisplay();
}

Rect ImageView::placement(Size image, const Rect& rect, ContentMode mode)
{
    // A zero or negative image size would divide by zero, so the rect is returned unchanged.
    if (image.width <= 0 || image.height <= 0)
        return rect;
    const double horizontal = rect.width / image.width;
    const double vertical = rect.height / image.height;
    auto centred = [&](double scale) {
        const Size size {image.width * scale, image.height * scale};
        return Rect {
            rect.x + (rect.width - size.width) / 2, rect.y + (rect.height - size.height) / 2, size.width, size.height};
    };
    switch (mode) {
    case ContentMode::ScaleToFill:
        return rect;
    case ContentMode::ScaleAspectFit:
        // Fit uses the smaller scale. A 200×100 image in a 100×100 rect scales by 0.5 to 100×50 at
        // y offset 25.
        return centred(std::min(horizontal, vertical));
    case ContentMode::ScaleAspectFill:
        // Fill uses the larger scale. The same image scales by 1 to 200×100 at x offset -50, and
        // draw's clip cuts off the overflow.
        return centred(std::max(horizontal, vertical));
    case ContentMode::Center:
        return centred(1.0);
    case ContentMode::Top:
        // The edge modes keep the image's natural size and only align it, centring on the other
        // axis.
        return {rect.x + (rect.width - image.width) / 2, rect.y, image.width, image.height};
    case ContentMode::Bottom:
        return {rect.x + (rect.width - image.width) / 2, rect.maxY() - image.height, image.width, image.height};
    case ContentMode::Left:
        return {rect.x, rect.y + (rect.height - image.height) / 2, image.width, image.height};
    case ContentMode::Right:
        return {rect.maxX() - image.width, rect.y + (rect.height - image.height) / 2, image.width, image.height};
    }
    // Reached only for a mode value outside the cases listed above.
    return rect;
}

void ImageView::draw(QPainter& painter, const Rect& rect)
{
    // Precedence is animation frame, then a non-null highlighted image when highlighted, then the
    // plain image. The modulo guards against an index left over from a longer list.
    const Image& shown = m_animating && !m_animationImages.empty()
        ? m_animationImages[m_frameIndex % m_animationImages.size()]
        : (m_highlighted && !m_highlightedImage.isNull() ? m_highlightedImage : m_image);
    if (shown.isNull())
        return;
    painter.save();
    painter.setClipRect(QRectF(rect.x, rect.y, rect.width, rect.height));
    if (cornerRadius() > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect.x, rect.y, rect.width, rect.height), cornerRadius(), cornerRadius());
        // With Qt's default operation this path replaces the rectangle clip, limiting drawing to
        // the rounded shape.
        painter.setClipPath(path);
    }
    // Stretchable images always fill the whole rect and ignore the content mode.
    shown.draw(painter, shown.isStretchable() ? rect : placement(shown.size(), rect, contentMode()));
    painter.restore();
}

} // namespace orbisend::ui

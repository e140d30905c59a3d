#pragma once

#include <QImage>
#include <QPainter>
#include <string>

#include "platform/media/Image.h"
#include "uikit/Geometry.h"

namespace orbisend::ui {

// A picture with its size in points, optionally stretchable: the caps stay whole and the middle
// stretches, for button and cell backgrounds. Images named by the product are read from the
// resources folder ("cell" finds cell.png, cell@2x.png or cell.jpg). Cheap to copy.
class Image {
public:
    Image() = default;
    explicit Image(QImage image, double scale = 1.0);

    // Looks name up in the resources folder; a null image when there is none.
    static Image named(const std::string& name);
    static Image fromFile(const std::string& path);
    static Image fromData(const unsigned char* bytes, std::size_t length);
    // A copy of decoded pixels; a null image for an empty picture.
    static Image fromPicture(const orbisend::Image& picture);

    bool isNull() const { return m_image.isNull(); }
    Size size() const;
    double scale() const { return m_scale; }
    // The memory its pixels take.
    std::size_t byteCount() const { return m_image.isNull() ? 0 : static_cast<std::size_t>(m_image.sizeInBytes()); }
    const QImage& qImage() const { return m_image; }
    // The name it was loaded by, for tests and logs ("" when made from pixels).
    const std::string& name() const { return m_name; }

    Image stretchableImage(int leftCapWidth, int topCapHeight) const;
    // A new picture of size points at scale pixels per point: this one, and over (when not null)
    // drawn on top, both filling it. Safe off the main thread.
    Image composed(const Image& over, Size size, double scale) const;
    Image scaledTo(Size size, double scale) const;
    int leftCapWidth() const { return m_leftCap; }
    int topCapHeight() const { return m_topCap; }
    bool isStretchable() const { return m_leftCap > 0 || m_topCap > 0; }

    // Draws the image into rect (in points), stretching around the caps when it has any.
    void draw(QPainter& painter, const Rect& rect, double opacity = 1.0) const;

    friend bool operator==(const Image& a, const Image& b)
    {
        return a.m_image.cacheKey() == b.m_image.cacheKey() && a.m_leftCap == b.m_leftCap && a.m_topCap == b.m_topCap;
    }

private:
    QImage m_image;
    double m_scale = 1.0;
    int m_leftCap = 0;
    int m_topCap = 0;
    std::string m_name;
};

} // namespace orbisend::ui

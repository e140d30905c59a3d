/*
 * Converts between the platform's Image, whose rgba buffer holds rows of width*4 bytes back to
 * back, and QImage in RGBA8888. One direction copies the pixels out; the other wraps the picture's
 * buffer without copying.
 */
#include "platform/qt/QtImages.h"

#include <cstring>

namespace orbisend {

Image imageFromQImage(const QImage& source)
{
    if (source.isNull())
        return {};
    // Conversion first, so every source format ends up with four bytes per pixel in R, G, B, A
    // order.
    const QImage converted = source.convertToFormat(QImage::Format_RGBA8888);
    Image image;
    image.width = converted.width();
    image.height = converted.height();
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    image.rgba.resize(rowBytes * static_cast<std::size_t>(image.height));
    // Copied row by row through constScanLine so any padding at the end of Qt's rows is dropped: a
    // 3×2 image gives 24 bytes.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.rgba.data() + rowBytes * static_cast<std::size_t>(y), converted.constScanLine(y), rowBytes);
    return image;
}

QImage qImageView(const Image& picture)
{
    // A 2×2 picture needs at least 16 bytes; anything shorter gives a null image instead of
    // reading past the buffer.
    if (picture.isEmpty() || picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4)
        return {};
    // The const-buffer QImage constructor shares the bytes instead of copying them.
    return QImage(picture.rgba.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGBA8888);
}

} // namespace orbisend

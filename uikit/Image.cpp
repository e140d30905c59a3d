/*
 * Holds a QImage in premultiplied ARGB32 with its pixels-per-point scale and optional stretch
 * caps. named looks names up in the resources folder, prefers @2x files and caches successful
 * loads for the whole process under a mutex. The other factories decode files, bytes or RGBA
 * buffers. draw paints the whole image, or nine pieces where the caps keep their size and the
 * middle stretches. composed and scaledTo render new images at a given scale.
 */
#include "uikit/Image.h"

#include <QHash>
#include <QString>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "foundation/Paths.h"

namespace orbisend::ui {

Image::Image(QImage image, double scale)
    : m_image(std::move(image))
    , m_scale(scale > 0 ? scale : 1.0)
{
    // The format the painter draws without converting, so each paint does not convert again.
    if (!m_image.isNull() && m_image.format() != QImage::Format_ARGB32_Premultiplied)
        m_image.convertTo(QImage::Format_ARGB32_Premultiplied);
}

Image Image::composed(const Image& over, Size size, double scale) const
{
    // The canvas is points × scale: 30×20 points at scale 2 is 60×40 pixels.
    QImage canvas(static_cast<int>(std::lround(size.width * scale)), static_cast<int>(std::lround(size.height * scale)),
        QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The painter is scoped so it finishes before the canvas is moved into the result.
        QPainter painter(&canvas);
        painter.scale(scale, scale);
        draw(painter, {0, 0, size.width, size.height});
        // Drawn second, so it lies on top; a null over draws nothing because draw returns early.
        over.draw(painter, {0, 0, size.width, size.height});
    }
    return Image(std::move(canvas), scale);
}

Image Image::scaledTo(Size size, double scale) const
{
    if (m_image.isNull())
        return {};
    return Image(
        m_image.scaled(static_cast<int>(std::lround(size.width * scale)),
            static_cast<int>(std::lround(size.height * scale)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        scale);
}

Image Image::named(const std::string& name)
{
    if (name.empty())
        return {};
    static std::mutex mutex;
    static QHash<QString, Image> cache;
    // The lock is held through loading, so concurrent first requests for a name load it once.
    const std::lock_guard lock(mutex);
    const QString key = QString::fromStdString(name);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    const std::filesystem::path folder = Paths::resources();
    const std::filesystem::path given(name);
    const std::string stem = given.has_extension() ? given.stem().string() : name;
    std::vector<std::string> extensions;
    if (given.has_extension())
        extensions.push_back(given.extension().string());
    extensions.insert(extensions.end(), {".png", ".jpg", ".jpeg"});

    Image result;
    for (const std::string& extension : extensions) {
        // Prefer the double-resolution file: the window may be drawn at scale 2.
        for (const auto& [suffix, scale] : {std::pair<std::string, double> {"@2x", 2.0}, {"", 1.0}}) {
            const auto path = folder / (stem + suffix + extension);
            std::error_code error;
            if (!std::filesystem::is_regular_file(path, error))
                continue;
            QImage image(QString::fromStdString(path.string()));
            // A file that does not decode is skipped for the next candidate.
            if (image.isNull())
                continue;
            result = Image(std::move(image), scale);
            break;
        }
        if (!result.isNull())
            break;
    }
    // The name is kept even on failure. Only non-null results are cached, so a missing file is
    // searched for again on the next call.
    result.m_name = name;
    if (!result.isNull())
        cache.insert(key, result);
    return result;
}

Image Image::fromFile(const std::string& path)
{
    Image image(QImage(QString::fromStdString(path)));
    image.m_name = std::filesystem::path(path).filename().string();
    return image;
}

Image Image::fromData(const unsigned char* bytes, std::size_t length)
{
    QImage image;
    // If decoding fails, the image stays null.
    image.loadFromData(bytes, static_cast<int>(length));
    return Image(std::move(image));
}

Image Image::fromPicture(const orbisend::Image& picture)
{
    if (picture.isEmpty())
        return {};
    // Rows are read as width × 4 bytes. convertToFormat makes the result its own copy of the
    // pixels.
    const QImage wrapped(
        picture.rgba.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGBA8888);
    return Image(wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

Size Image::size() const
{
    if (m_image.isNull())
        return {};
    // 120×80 pixels at scale 2 is 60×40 points.
    return {m_image.width() / m_scale, m_image.height() / m_scale};
}

Image Image::stretchableImage(int leftCapWidth, int topCapHeight) const
{
    Image copy = *this;
    // Negative caps become 0; with both at 0 the image is not stretchable.
    copy.m_leftCap = std::max(0, leftCapWidth);
    copy.m_topCap = std::max(0, topCapHeight);
    return copy;
}

void Image::draw(QPainter& painter, const Rect& rect, double opacity) const
{
    if (m_image.isNull() || rect.isEmpty())
        return;
    painter.save();
    // Multiplies with the painter's current opacity, so nested fades combine.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(rect.x, rect.y, rect.width, rect.height);
    if (!isStretchable()) {
        painter.drawImage(target, m_image);
        painter.restore();
        return;
    }
    // Caps in pixels of the source; the one-point middle (or whatever remains) stretches.
    const double s = m_scale;
    const double sourceWidth = m_image.width();
    const double sourceHeight = m_image.height();
    const double left = m_leftCap * s;
    const double top = m_topCap * s;
    // Example: a 60-pixel-wide source at scale 2 with a left cap of 10 gives left 20 and right 60
    // − 20 − 2 = 38 pixels, leaving a one-point middle. With no left cap, right is 0 and the
    // zero-width columns are skipped.
    const double right = m_leftCap > 0 ? std::max(0.0, sourceWidth - left - s) : 0.0;
    const double bottom = m_topCap > 0 ? std::max(0.0, sourceHeight - top - s) : 0.0;
    const double sourceColumns[4] = {0, left, sourceWidth - right, sourceWidth};
    const double sourceRows[4] = {0, top, sourceHeight - bottom, sourceHeight};
    // Caps keep their point size: in a 200-wide target the columns above fall at 0, 10, 181 and
    // 200.
    const double targetColumns[4]
        = {target.left(), target.left() + left / s, target.right() - right / s, target.right()};
    const double targetRows[4] = {target.top(), target.top() + top / s, target.bottom() - bottom / s, target.bottom()};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF source(sourceColumns[column], sourceRows[row],
                sourceColumns[column + 1] - sourceColumns[column], sourceRows[row + 1] - sourceRows[row]);
            const QRectF piece(targetColumns[column], targetRows[row],
                targetColumns[column + 1] - targetColumns[column], targetRows[row + 1] - targetRows[row]);
            // Pieces of zero or negative size are skipped, such as absent caps or a target smaller
            // than its caps.
            if (source.width() > 0 && source.height() > 0 && piece.width() > 0 && piece.height() > 0)
                painter.drawImage(piece, m_image, source);
        }
    }
    painter.restore();
}

} // namespace orbisend::ui

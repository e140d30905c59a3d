// Image.h on Qt's image classes: QImage does the pixels, QImageReader the formats and the
// reduced-size decoding.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/Image.h"
#include "platform/qt/QtImages.h"

namespace orbisend {

namespace {

Result<Image> readWith(QImageReader& reader, const QString& what)
{
    reader.setAutoTransform(true);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull())
        return Error {"cannot decode image " + what.toStdString() + ": " + reader.errorString().toStdString()};
    return imageFromQImage(decoded);
}

Data encode(const Image& image, const char* format, int quality)
{
    const QImage picture = qImageView(image);
    if (picture.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(picture))
        return {};
    return Data(bytes.begin(), bytes.end());
}

} // namespace

Result<Image> decodeImage(std::span<const std::uint8_t> bytes)
{
    QByteArray data
        = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readWith(reader, QStringLiteral("data"));
}

Result<Image> decodeImageFile(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    return readWith(reader, QString::fromStdString(path));
}

namespace {

// The size a reduced decode gives: JPEG decodes at 1/2, 1/4 or 1/8 in the DCT for almost
// nothing; other formats decode whole and then scale, slower than decoding alone (three times
// for a small PNG), so they are decoded whole.
QSize reducedDecodeSize(QImageReader& reader, int minimumSide)
{
    const QSize original = reader.size();
    if (!original.isValid() || minimumSide <= 0 || reader.format() != "jpeg")
        return original;
    const int shorter = std::min(original.width(), original.height());
    int denominator = 1;
    while (denominator < 8 && (shorter + 2 * denominator - 1) / (2 * denominator) >= minimumSide)
        denominator *= 2;
    return QSize(
        (original.width() + denominator - 1) / denominator, (original.height() + denominator - 1) / denominator);
}

bool tooLargeToDecode(QSize size)
{
    return size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4 > largestReducedDecode;
}

} // namespace

Result<Image> decodeImageFileForSize(const std::string& path, int minimumSide)
{
    QImageReader reader(QString::fromStdString(path));
    const QSize decoded = reducedDecodeSize(reader, minimumSide);
    if (tooLargeToDecode(decoded))
        return Error {"not decoded: " + path + " is " + std::to_string(reader.size().width()) + "x"
            + std::to_string(reader.size().height()) + " pixels"};
    // Asking for exactly the DCT's size skips any scaling after the decode; the thumbnail step
    // scales the rest smoothly.
    if (decoded != reader.size())
        reader.setScaledSize(decoded);
    return readWith(reader, QString::fromStdString(path));
}

bool imageFileDecodeIsRefused(const std::string& path, int minimumSide)
{
    QImageReader reader(QString::fromStdString(path));
    return tooLargeToDecode(reducedDecodeSize(reader, minimumSide));
}

Result<Image> decodeImageForSize(std::span<const std::uint8_t> bytes, int minimumSide)
{
    QByteArray data
        = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize decoded = reducedDecodeSize(reader, minimumSide);
    if (tooLargeToDecode(decoded))
        return Error {"not decoded: the image is " + std::to_string(reader.size().width()) + "x"
            + std::to_string(reader.size().height()) + " pixels"};
    if (decoded != reader.size())
        reader.setScaledSize(decoded);
    return readWith(reader, QStringLiteral("data"));
}

bool imageFileIsReadable(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

bool imageDataIsReadable(std::span<const std::uint8_t> bytes)
{
    QByteArray data
        = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

Data encodePNG(const Image& image) { return encode(image, "png", -1); }

Data encodeJPEG(const Image& image, int quality) { return encode(image, "jpeg", quality); }

Image scaleImage(const Image& image, int width, int height)
{
    const QImage picture = qImageView(image);
    if (picture.isNull() || width <= 0 || height <= 0)
        return {};
    return imageFromQImage(picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

Image squareThumbnail(const Image& image, int side)
{
    const QImage picture = qImageView(image);
    if (picture.isNull() || side <= 0)
        return {};
    if (picture.width() == side && picture.height() == side)
        return image;
    // Aspect fill: the larger factor scales both sides, the overflow is cropped evenly.
    const double factor = std::max(double(side) / picture.width(), double(side) / picture.height());
    const int scaledWidth = std::max(side, int(std::lround(picture.width() * factor)));
    const int scaledHeight = std::max(side, int(std::lround(picture.height() * factor)));
    const QImage scaled = picture.scaled(scaledWidth, scaledHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return imageFromQImage(scaled.copy((scaledWidth - side) / 2, (scaledHeight - side) / 2, side, side));
}

} // namespace orbisend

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
#include <optional>

#include "foundation/Files.h"
#include "platform/media/Image.h"
#include "platform/media/ImageOrientation.h"
#include "platform/media/JpegDecoder.h"
#include "platform/media/JpegFileHead.h"
#include "platform/media/JpegHeader.h"
#include "platform/qt/QtImages.h"

namespace orbisend {

namespace {

// A JPEG file up to this long is read whole to be decoded; a longer one is decoded as it stands.
constexpr std::uintmax_t largestFileReadWhole = 64u << 20;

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

// PNG is built into Qt: declared from the content, it is read without the plugin scan that an
// undeclared format starts (every image plugin and its libraries loaded to be asked, 1.5 MiB and
// a few milliseconds of a command's start). Other content goes on to Qt's detection.
void declareBuiltInFormat(QImageReader& reader)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    QIODevice* device = reader.device();
    if (device == nullptr || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
        return;
    if (device->peek(pngSignature.size()) == pngSignature) {
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
    }
}

} // namespace

Result<Image> decodeImage(std::span<const std::uint8_t> bytes)
{
    QByteArray data
        = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    declareBuiltInFormat(reader);
    return readWith(reader, QStringLiteral("data"));
}

Result<Image> decodeImageFile(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    declareBuiltInFormat(reader);
    return readWith(reader, QString::fromStdString(path));
}

namespace {

// The size a reduced decode gives: JPEG decodes at 1/2, 1/4 or 1/8 in the DCT for almost
// nothing; other formats decode whole and then scale, slower than decoding alone (three times
// for a small PNG), so they are decoded whole.
QSize reducedDecodeSize(QSize original, bool jpeg, int minimumSide)
{
    if (!original.isValid() || minimumSide <= 0 || !jpeg)
        return original;
    const int shorter = std::min(original.width(), original.height());
    int denominator = 1;
    while (denominator < 8 && (shorter + 2 * denominator - 1) / (2 * denominator) >= minimumSide)
        denominator *= 2;
    return QSize(
        (original.width() + denominator - 1) / denominator, (original.height() + denominator - 1) / denominator);
}

QSize reducedDecodeSize(QImageReader& reader, int minimumSide)
{
    return reducedDecodeSize(reader.size(), reader.format() == "jpeg", minimumSide);
}

bool tooLargeToDecode(QSize size)
{
    return size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4 > largestReducedDecode;
}

Error refusedAsTooLarge(const std::string& what, QSize size)
{
    return Error {"not decoded: " + what + " is " + std::to_string(size.width()) + "x" + std::to_string(size.height())
        + " pixels"};
}

// Known to be a JPEG: only Qt's JPEG plugin is loaded. With a format but no file suffix to
// go by, Qt loads every image plugin to ask each whether it reads the format (1.5 MiB).
void readAsJpeg(QImageReader& reader)
{
    reader.setFormat("jpeg");
    reader.setAutoDetectImageFormat(false);
}

QByteArray viewOf(std::span<const std::uint8_t> bytes)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Qt's JPEG reader turns every comment segment into text, whitespace simplified, each time it
// reads a header: with a comment of 64 KB that cost more than decoding the photo at 1/8. A copy
// without them decodes to the same pixels; without comments the bytes are used as they are.
QByteArray withoutComments(std::span<const std::uint8_t> bytes, const JpegHeader& header)
{
    if (header.comments.empty())
        return viewOf(bytes);
    QByteArray kept;
    kept.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t from = 0;
    for (const JpegHeader::Range& comment : header.comments) {
        kept.append(viewOf(bytes.subspan(from, comment.offset - from)));
        from = comment.offset + comment.size;
    }
    kept.append(viewOf(bytes.subspan(from)));
    return kept;
}

// Any format Qt reads, at the reduced size its header allows.
Result<Image> readForSize(QImageReader& reader, int minimumSide, const std::string& what)
{
    const QSize decoded = reducedDecodeSize(reader, minimumSide);
    if (tooLargeToDecode(decoded))
        return refusedAsTooLarge(what, reader.size());
    if (decoded != reader.size())
        reader.setScaledSize(decoded);
    return readWith(reader, QString::fromStdString(what));
}

// A JPEG whose header was walked, at the reduced size for minimumSide.
Result<Image> readJpegForSize(QImageReader& reader, const JpegHeader& header, int minimumSide, const std::string& what)
{
    const QSize original(header.width, header.height);
    const QSize decoded = reducedDecodeSize(original, true, minimumSide);
    if (tooLargeToDecode(decoded))
        return refusedAsTooLarge(what, original);
    readAsJpeg(reader);
    // Asking for exactly the DCT's size skips any scaling after the decode; the thumbnail step
    // scales the rest smoothly.
    if (decoded != original)
        reader.setScaledSize(decoded);
    return readWith(reader, QString::fromStdString(what));
}

// libjpeg directly, where it can: Qt's reader costs as much again around the same library (its
// own header read, a conversion of every pixel). The picture is turned upright as Qt would.
Result<Image> decodeJpegForSize(
    std::span<const std::uint8_t> bytes, const JpegHeader& header, int minimumSide, const std::string& what)
{
    const QSize original(header.width, header.height);
    if (tooLargeToDecode(reducedDecodeSize(original, true, minimumSide)))
        return refusedAsTooLarge(what, original);
    if (std::optional<Image> decoded
        = decodeJpegWithLibjpeg(bytes, minimumSide, largestReducedDecode / 4, DctScales::Halves))
        return orientedImage(*decoded, header.orientation);
    QByteArray data = withoutComments(bytes, header);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readJpegForSize(reader, header, minimumSide, what);
}

Result<Image> decodeJpegFileForSize(const std::string& path, const JpegFileHead& head, int minimumSide)
{
    // Decoded from memory; a file too long to hold goes to Qt's reader, which reads as it decodes.
    if (Result<Data> whole = readFile(path, largestFileReadWhole)) {
        const JpegHeaderReading reading = readJpegHeader(*whole);
        if (const auto* header = std::get_if<JpegHeader>(&reading))
            return decodeJpegForSize(*whole, *header, minimumSide, path);
    }
    QImageReader reader(QString::fromStdString(path));
    return readJpegForSize(reader, head.header(), minimumSide, path);
}

// The photo's embedded thumbnail, upright and cut to the photo's aspect, when it is at least
// minimumSide on its shorter side; nothing otherwise, before decoding anything.
std::optional<Image> exifThumbnailForSize(const JpegHeader& photo, int minimumSide)
{
    if (photo.exifThumbnail.empty() || minimumSide <= 0)
        return std::nullopt;
    const JpegHeaderReading reading = readJpegHeader(photo.exifThumbnail);
    const auto* thumbnail = std::get_if<JpegHeader>(&reading);
    // One larger than the photo is no thumbnail of it.
    if (thumbnail == nullptr || !thumbnail->decodable || thumbnail->width > photo.width
        || thumbnail->height > photo.height)
        return std::nullopt;
    // The shorter side once cut to the photo's aspect.
    const double aspect = double(photo.width) / photo.height;
    const double usableWidth = std::min<double>(thumbnail->width, thumbnail->height * aspect);
    const double usableHeight = std::min<double>(thumbnail->height, thumbnail->width / aspect);
    if (std::min(usableWidth, usableHeight) + 0.5 < minimumSide)
        return std::nullopt;
    // Decoded as small as the DCT allows while the part cut to the photo's aspect keeps
    // minimumSide; by libjpeg directly, a third of the time Qt's reader takes for these. The
    // photo's orientation applies, not one the thumbnail might carry.
    const int shorter = std::min(thumbnail->width, thumbnail->height);
    const auto decodeSide
        = static_cast<int>(std::ceil(minimumSide * shorter / std::min(usableWidth, usableHeight) - 1e-6));
    std::optional<Image> decoded = decodeJpegWithLibjpeg(
        photo.exifThumbnail, std::min(decodeSide, shorter), largestReducedDecode / 4, DctScales::Eighths);
    if (!decoded) {
        QByteArray data = viewOf(photo.exifThumbnail);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        readAsJpeg(reader);
        reader.setAutoTransform(false);
        QImage read;
        if (!reader.read(&read) || read.isNull())
            return std::nullopt;
        decoded = imageFromQImage(read);
    }
    return orientedImage(croppedToAspect(*decoded, photo.width, photo.height), photo.orientation);
}

// The file's JPEG head when the walk reads it and the system's decoder takes its frame.
std::optional<JpegFileHead> decodableJpegHead(const std::string& path)
{
    std::optional<JpegFileHead> head = JpegFileHead::read(path);
    if (!head || !head->header().decodable)
        return std::nullopt;
    return head;
}

const JpegHeader* decodableJpegHeader(const JpegHeaderReading& reading)
{
    const auto* header = std::get_if<JpegHeader>(&reading);
    return header != nullptr && header->decodable ? header : nullptr;
}

bool readsWithSize(QImageReader& reader)
{
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

} // namespace

Result<Image> decodeImageFileForSize(const std::string& path, int minimumSide)
{
    if (const std::optional<JpegFileHead> head = decodableJpegHead(path))
        return decodeJpegFileForSize(path, *head, minimumSide);
    QImageReader reader(QString::fromStdString(path));
    declareBuiltInFormat(reader);
    return readForSize(reader, minimumSide, path);
}

Result<Image> decodeImageFileForThumbnail(const std::string& path, int minimumSide)
{
    const std::optional<JpegFileHead> head = decodableJpegHead(path);
    if (!head) {
        QImageReader reader(QString::fromStdString(path));
        declareBuiltInFormat(reader);
        return readForSize(reader, minimumSide, path);
    }
    if (std::optional<Image> thumbnail = exifThumbnailForSize(head->header(), minimumSide))
        return std::move(*thumbnail);
    return decodeJpegFileForSize(path, *head, minimumSide);
}

bool imageFileDecodeIsRefused(const std::string& path, int minimumSide)
{
    if (const std::optional<JpegFileHead> head = decodableJpegHead(path))
        return tooLargeToDecode(
            reducedDecodeSize(QSize(head->header().width, head->header().height), true, minimumSide));
    QImageReader reader(QString::fromStdString(path));
    declareBuiltInFormat(reader);
    return tooLargeToDecode(reducedDecodeSize(reader, minimumSide));
}

Result<Image> decodeImageForSize(std::span<const std::uint8_t> bytes, int minimumSide)
{
    const JpegHeaderReading reading = readJpegHeader(bytes);
    if (const JpegHeader* header = decodableJpegHeader(reading))
        return decodeJpegForSize(bytes, *header, minimumSide, "data");
    QByteArray data = viewOf(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    declareBuiltInFormat(reader);
    return readForSize(reader, minimumSide, "data");
}

// A JPEG whose header the walk reads is answered from it: Qt's header read would turn every
// comment segment into text. Anything else, including JPEGs the walk finds odd, goes to Qt.
bool imageFileIsReadable(const std::string& path)
{
    if (decodableJpegHead(path))
        return true;
    QImageReader reader(QString::fromStdString(path));
    declareBuiltInFormat(reader);
    return readsWithSize(reader);
}

bool imageDataIsReadable(std::span<const std::uint8_t> bytes)
{
    if (decodableJpegHeader(readJpegHeader(bytes)) != nullptr)
        return true;
    QByteArray data = viewOf(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    declareBuiltInFormat(reader);
    return readsWithSize(reader);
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
    // Aspect fill: the centred square of the shorter side is cut out, then scaled (scaling only
    // what is kept).
    const int square = std::min(picture.width(), picture.height());
    const QImage cut = picture.copy((picture.width() - square) / 2, (picture.height() - square) / 2, square, square);
    return imageFromQImage(cut.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace orbisend

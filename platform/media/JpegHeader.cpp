#include "platform/media/JpegHeader.h"

#include <algorithm>
#include <array>

#include "platform/media/ExifData.h"

namespace orbisend {

namespace {

constexpr std::uint8_t startOfImage = 0xD8;
constexpr std::uint8_t endOfImage = 0xD9;
constexpr std::uint8_t startOfScan = 0xDA;
constexpr std::uint8_t comment = 0xFE;
constexpr std::uint8_t exifApplication = 0xE1;
constexpr std::array<std::uint8_t, 6> exifSignature = {'E', 'x', 'i', 'f', 0, 0};
// Cameras and editors write a few dozen segments before the scan. The bound keeps the list of
// comments small when a received item is megabytes of empty ones.
constexpr int largestSegmentCount = 4096;

// SOF0 to SOF15 without DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool isStartOfFrame(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM and the restart markers.
bool standsAlone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

std::uint16_t bigEndian16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return std::uint16_t((bytes[offset] << 8) | bytes[offset + 1]);
}

// Reads SOFn's body (after marker and length) into the header; false when it is malformed.
bool readFrame(std::uint8_t marker, std::span<const std::uint8_t> body, JpegHeader& header)
{
    if (body.size() < 6)
        return false;
    const int precision = body[0];
    header.height = bigEndian16(body, 1);
    header.width = bigEndian16(body, 3);
    header.components = body[5];
    if (header.components == 0 || body.size() < 6 + 3 * std::size_t(header.components))
        return false;
    const bool huffman = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
    const bool supportedComponents = header.components == 1 || header.components == 3 || header.components == 4;
    // A height of 0 is given later by a DNL marker, which only a full decode finds.
    header.decodable = huffman && precision == 8 && supportedComponents && header.width > 0 && header.height > 0;
    return true;
}

} // namespace

JpegHeaderReading readJpegHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != startOfImage)
        return JpegHeaderFault::NotJpeg;
    JpegHeader header;
    bool haveFrame = false;
    bool haveExif = false;
    std::size_t position = 2;
    for (int segments = 0;; ++segments) {
        if (segments == largestSegmentCount)
            return JpegHeaderFault::Damaged;
        const std::size_t markerStart = position;
        if (position >= bytes.size())
            return JpegHeaderFault::Truncated;
        if (bytes[position] != 0xFF)
            return JpegHeaderFault::Damaged;
        // Any number of fill bytes may come before a marker.
        while (position < bytes.size() && bytes[position] == 0xFF)
            ++position;
        if (position >= bytes.size())
            return JpegHeaderFault::Truncated;
        const std::uint8_t marker = bytes[position++];
        if (standsAlone(marker))
            continue;
        if (marker == 0x00 || marker == startOfImage || marker == endOfImage)
            return JpegHeaderFault::Damaged;
        if (bytes.size() - position < 2)
            return JpegHeaderFault::Truncated;
        const std::size_t length = bigEndian16(bytes, position);
        if (length < 2)
            return JpegHeaderFault::Damaged;
        if (bytes.size() - position < length)
            return JpegHeaderFault::Truncated;
        const std::span<const std::uint8_t> body = bytes.subspan(position + 2, length - 2);
        position += length;

        if (marker == startOfScan) {
            if (!haveFrame)
                return JpegHeaderFault::Damaged;
            header.scanStart = markerStart;
            return header;
        }
        if (isStartOfFrame(marker)) {
            if (haveFrame || !readFrame(marker, body, header))
                return JpegHeaderFault::Damaged;
            haveFrame = true;
        } else if (marker == comment) {
            header.comments.push_back({markerStart, position - markerStart});
        } else if (marker == exifApplication && !haveExif && body.size() >= exifSignature.size()
            && std::equal(exifSignature.begin(), exifSignature.end(), body.begin())) {
            // A damaged EXIF block costs the orientation and the thumbnail, not the picture.
            haveExif = true;
            if (const std::optional<ExifData> exif = readExifData(body.subspan(exifSignature.size()))) {
                header.orientation = exif->orientation;
                header.exifThumbnail = exif->thumbnail;
            }
        }
    }
}

} // namespace orbisend

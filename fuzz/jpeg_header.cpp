#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/media/ExifData.h"
#include "platform/media/JpegDecoder.h"
#include "platform/media/JpegHeader.h"

namespace {

bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool isJpegStart(std::span<const std::uint8_t> bytes)
{
    return bytes.empty() || (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8);
}

} // namespace

// Reads arbitrary bytes as a JPEG header and, on their own, as an EXIF block: whatever comes
// out lies inside the input and keeps the promises the headers make. The bytes and any embedded
// thumbnail also go to the direct decoder, which either fails or gives a whole picture.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const orbisend::JpegHeaderReading reading = orbisend::readJpegHeader(bytes);
    const auto* header = std::get_if<orbisend::JpegHeader>(&reading);
    if (header != nullptr) {
        if (header->scanStart >= size || !inside(header->exifThumbnail, bytes) || !isJpegStart(header->exifThumbnail)
            || header->orientation < 1 || header->orientation > 8
            || (header->decodable && (header->width <= 0 || header->height <= 0)))
            std::abort();
        for (const orbisend::JpegHeader::Range& comment : header->comments) {
            if (comment.offset + comment.size > header->scanStart)
                std::abort();
        }
    }
    for (const std::span<const std::uint8_t> picture :
        {bytes, header != nullptr ? header->exifThumbnail : std::span<const std::uint8_t> {}}) {
        const auto decoded = orbisend::decodeJpegWithLibjpeg(picture, 75, 1u << 20, orbisend::DctScales::Eighths);
        if (decoded
            && (decoded->width <= 0 || decoded->height <= 0
                || decoded->rgba.size() != std::size_t(decoded->width) * std::size_t(decoded->height) * 4))
            std::abort();
    }
    if (const auto exif = orbisend::readExifData(bytes)) {
        if (!inside(exif->thumbnail, bytes) || !isJpegStart(exif->thumbnail) || exif->orientation < 1
            || exif->orientation > 8)
            std::abort();
    }
    return 0;
}

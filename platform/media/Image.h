#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// A decoded picture: 8-bit RGBA rows, top to bottom, without padding. Empty when width or
// height is 0. Plain data so that engines and tests handle pictures without any toolkit.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const Image&) const = default;
};

// Image codecs and drawing (implemented on Qt's image classes).
Result<Image> decodeImage(std::span<const std::uint8_t> bytes);
Result<Image> decodeImageFile(const std::string& path);
// Decodes at a reduced size where the format allows (JPEG shrink-on-load), so that the result
// is at least minimumSide pixels on its shorter side when the original is. The header's size
// decides before any pixel is decoded: a file whose decode would take more than
// largestReducedDecode bytes is refused (imageFileDecodeIsRefused tells so in advance).
inline constexpr std::uint64_t largestReducedDecode = 48u << 20;
Result<Image> decodeImageFileForSize(const std::string& path, int minimumSide);
bool imageFileDecodeIsRefused(const std::string& path, int minimumSide);
// For a small tile: like decodeImageFileForSize, but a JPEG's embedded EXIF thumbnail serves
// when it is at least minimumSide on its shorter side (upright, cut to the photo's aspect).
// It costs a fraction of even the 1/8 decode; it may lag behind an edit that left it as it was,
// and it is softer than a decode, so larger pictures (the desktop's shared cache) decode.
Result<Image> decodeImageFileForThumbnail(const std::string& path, int minimumSide);
Result<Image> decodeImageForSize(std::span<const std::uint8_t> bytes, int minimumSide);
// Whether a decoder takes the data: its header names a format Qt reads and a non-empty size.
// Cheap (no pixels are decoded); a file that passes may still fail to decode whole.
bool imageFileIsReadable(const std::string& path);
bool imageDataIsReadable(std::span<const std::uint8_t> bytes);
Data encodePNG(const Image& image);
// Faster and larger than encodePNG: for pictures made on the way, such as the thumbnail of each
// item sent. Opaque pictures are written without their alpha channel.
Data encodeFastPNG(const Image& image);
// The same with text chunks (tEXt: Latin-1 key and value) before the pixels, where readers that
// look only at the header find them.
struct PngText {
    std::string key;
    std::string value;
};
Data encodeFastPNG(const Image& image, std::span<const PngText> text);
Data encodeJPEG(const Image& image, int quality = 90);
Image scaleImage(const Image& image, int width, int height);
// Aspect-fill into a side × side square, cropping the centre.
Image squareThumbnail(const Image& image, int side);
// A frame of a video near the given time (the key frame at or before it; the first frame of a
// shorter clip), at most longestSide pixels on its longer side; empty when the file has no frame
// that decodes within a short time bound.
Image videoFrame(const std::string& path, double seconds, int longestSide = 1920);

} // namespace orbisend

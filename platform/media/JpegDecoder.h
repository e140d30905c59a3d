#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/media/Image.h"

namespace orbisend {

// Decodes a JPEG held in memory with the system's libjpeg straight to RGBA, at the smallest DCT
// scale (1/2, 1/4, 1/8) whose shorter side is still at least minimumSide (full size for 0), as
// stored:
// no orientation applied. Nothing for a stream it cannot read, a colour space it does not turn
// into RGB (CMYK), or a picture of more than maxPixels at that scale.
std::optional<Image> decodeJpegWithLibjpeg(
    std::span<const std::uint8_t> bytes, int minimumSide, std::uint64_t maxPixels);

} // namespace orbisend

#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/media/Image.h"

namespace orbisend {

// The DCT scales a decode may use: halves (1/2, 1/4, 1/8) run libjpeg-turbo's vector code;
// any eighth (n/8) lands nearer the size asked, which spares a small picture its rescaling.
enum class DctScales { Halves, Eighths };

// Decodes a JPEG held in memory with the system's libjpeg straight to RGBA, at the smallest DCT
// scale whose shorter side is still at least minimumSide (full size for 0), as stored:
// no orientation applied. Nothing for a stream it cannot read, a colour space it does not turn
// into RGB (CMYK), or a picture of more than maxPixels at that scale.
std::optional<Image> decodeJpegWithLibjpeg(
    std::span<const std::uint8_t> bytes, int minimumSide, std::uint64_t maxPixels, DctScales scales);

} // namespace orbisend

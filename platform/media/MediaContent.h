#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orbisend {

// Tells photos from videos by their first bytes, never by the file name, so a renamed or
// misnamed file is still stored and listed as what it is. Recognising the magic is only the
// first step: callers that keep an image also check that it decodes.

// How many leading bytes the checks below look at.
inline constexpr std::size_t mediaContentHeadLength = 64;

// "JPG", "PNG", "GIF", "BMP", "WEBP", "TIFF" or "HEIC"; empty when the bytes start no image.
std::string imageExtensionForContent(std::span<const std::uint8_t> head);
// "MP4", "MOV", "M4V" or "3GP" for the containers the library plays; empty otherwise.
std::string videoExtensionForContent(std::span<const std::uint8_t> head);

} // namespace orbisend

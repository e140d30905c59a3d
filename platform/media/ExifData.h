#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orbisend {

// What a photo's EXIF block (the body of an APP1 segment after "Exif\0\0": a TIFF header and
// its directories) says about showing it: the orientation from the first directory and the
// embedded JPEG thumbnail from the second. Only those two directories are read, each bounds
// checked against the block, so a damaged or hostile block gives nothing rather than a long
// walk or a read outside it.
struct ExifData {
    // 1 to 8 as EXIF numbers them: 1 is upright, 6 needs a quarter turn clockwise.
    int orientation = 1;
    // The thumbnail's bytes inside the block (they start with FF D8); empty when there is none.
    std::span<const std::uint8_t> thumbnail;
};

// Nothing when the block has no valid TIFF header or first directory.
std::optional<ExifData> readExifData(std::span<const std::uint8_t> tiff);

} // namespace orbisend

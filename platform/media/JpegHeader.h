#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace orbisend {

// The header of a JPEG held in memory, read by walking its marker segments from SOI to the
// first scan (SOS) without decoding anything and without the text work a general image reader
// does for comment segments. Every length is checked against the bytes given: damaged or
// hostile input ends in a fault, never in a read outside them.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    // An 8-bit Huffman-coded frame (baseline, extended or progressive) of 1, 3 or 4 components:
    // what the system's JPEG decoder takes. Other frames are left to the general reader.
    bool decodable = false;
    // From the EXIF block: 1 to 8, 5 to 8 swap the shown width and height.
    int orientation = 1;
    // The EXIF block's JPEG thumbnail inside the bytes given; empty when there is none.
    std::span<const std::uint8_t> exifThumbnail;
    // Comment (COM) segments before the scan, marker and length included, as offset and size.
    struct Range {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    std::vector<Range> comments;
    // Where the first scan's marker starts: everything before it is header.
    std::size_t scanStart = 0;

    bool swapsSides() const { return orientation >= 5; }
    int shownWidth() const { return swapsSides() ? height : width; }
    int shownHeight() const { return swapsSides() ? width : height; }
};

enum class JpegHeaderFault {
    NotJpeg, // no SOI marker at the start
    Truncated, // the bytes end inside the header: more of the file may complete it
    Damaged, // a marker or a segment that no decoder would take, or thousands of segments
};

using JpegHeaderReading = std::variant<JpegHeader, JpegHeaderFault>;

JpegHeaderReading readJpegHeader(std::span<const std::uint8_t> bytes);

} // namespace orbisend

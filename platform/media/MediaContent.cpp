/*
 * Recognises image and video containers from a file's leading bytes, comparing fixed signatures at
 * fixed offsets and returning an upper-case extension, or an empty string when nothing matches.
 * startsWith and brandAt never read past the span, so a short head simply fails each test. ISO
 * base media files are recognised by an "ftyp" box at offset 4. imageExtensionForContent claims
 * the HEIF brands, and videoExtensionForContent refuses anything the image check already claims
 * before sorting the rest by major brand, then by compatible brand.
 */
#include "platform/media/MediaContent.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orbisend {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic)
{
    // A span shorter than offset plus the signature counts as a mismatch, so nothing is read past
    // its end.
    if (bytes.size() < offset + magic.size())
        return false;
    return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
        [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

std::string_view brandAt(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (bytes.size() < offset + 4)
        return {};
    return {reinterpret_cast<const char*>(bytes.data() + offset), 4};
}

// ISO base media files (MP4, MOV, 3GP, HEIC) open with a box "ftyp" whose major brand, and the
// compatible brands after it, name what the file is.
bool hasBrand(std::span<const std::uint8_t> head, std::string_view brand)
{
    if (!startsWith(head, 4, "ftyp"))
        return false;
    // Brands are scanned only to the declared box end or the end of the head, whichever is less.
    // For example, a declared size of 24 checks offsets 16 and 20, which are the words after the
    // major brand at 8 and the minor version at 12.
    const std::size_t boxSize = std::min<std::size_t>(head.size(),
        (std::size_t(head[0]) << 24) | (std::size_t(head[1]) << 16) | (std::size_t(head[2]) << 8) | head[3]);
    if (brandAt(head, 8) == brand)
        return true;
    for (std::size_t offset = 16; offset + 4 <= boxSize; offset += 4) {
        if (brandAt(head, offset) == brand)
            return true;
    }
    return false;
}

} // namespace

std::string imageExtensionForContent(std::span<const std::uint8_t> head)
{
    if (startsWith(head, 0, "\xFF\xD8\xFF"))
        return "JPG";
    if (startsWith(head, 0, "\x89PNG\r\n\x1A\n"))
        return "PNG";
    if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a"))
        return "GIF";
    // The two-letter signature counts only when at least 26 bytes are present.
    if (startsWith(head, 0, "BM") && head.size() >= 26)
        return "BMP";
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP"))
        return "WEBP";
    if (startsWith(head, 0, "II*\0") || startsWith(head, 0, "MM\0*"))
        return "TIFF";
    // Only the major brand decides HEIC here; a compatible HEIF brand alone does not.
    for (const std::string_view brand : {"heic", "heix", "mif1", "heim", "heis"}) {
        if (brandAt(head, 8) == brand && startsWith(head, 4, "ftyp"))
            return "HEIC";
    }
    return {};
}

std::string videoExtensionForContent(std::span<const std::uint8_t> head)
{
    // Older QuickTime files open with a movie or data atom instead of "ftyp".
    for (const std::string_view atom : {"moov", "mdat", "wide"}) {
        if (startsWith(head, 4, atom))
            return "MOV";
    }
    // Anything the image check claims, such as an "ftyp" file with a HEIF major brand, is not
    // treated as a video.
    if (!startsWith(head, 4, "ftyp") || !imageExtensionForContent(head).empty())
        return {};
    const std::string_view major = brandAt(head, 8);
    if (major == "qt  ")
        return "MOV";
    if (major.starts_with("3gp") || major.starts_with("3g2"))
        return "3GP";
    if (major == "M4V " || major == "M4VH" || major == "M4VP")
        return "M4V";
    static constexpr std::array mp4Brands {
        "isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1", "dash", "MSNV", "mmp4"};
    for (const char* brand : mp4Brands) {
        if (major == brand)
            return "MP4";
    }
    // An unusual major brand with a compatible one the library knows still plays.
    for (const char* brand : mp4Brands) {
        if (hasBrand(head, brand))
            return "MP4";
    }
    if (hasBrand(head, "qt  "))
        return "MOV";
    return {};
}

} // namespace orbisend

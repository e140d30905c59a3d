/*
 * Parses a TIFF-format EXIF block. It checks the byte-order mark and the number 42, then reads the
 * first directory for the orientation. When that directory links on to a second one, it reads the
 * second for a JPEG thumbnail. TiffReader does every bounded read in the block's byte order, and
 * readDirectory finds a directory's entries and its link onward. thumbnailIn scans those entries
 * for the offset and length tags and returns a subspan of the input, so the thumbnail points into
 * the caller's bytes and is valid only while they are.
 */
#include "platform/media/ExifData.h"

namespace orbisend {

namespace {

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t thumbnailOffsetTag = 0x0201;
constexpr std::uint16_t thumbnailLengthTag = 0x0202;
constexpr std::uint16_t shortType = 3;
constexpr std::uint16_t longType = 4;
constexpr std::size_t entrySize = 12;

// Reads the block's numbers in its own byte order; every read is checked against its end.
class TiffReader {
public:
    TiffReader(std::span<const std::uint8_t> bytes, bool bigEndian)
        : m_bytes(bytes)
        , m_bigEndian(bigEndian)
    { }

    std::size_t size() const { return m_bytes.size(); }

    std::optional<std::uint16_t> read16(std::size_t offset) const
    {
        // Testing offset against the size first keeps size minus offset from wrapping; with 10
        // bytes, offset 9 leaves 1 byte and gives nothing.
        if (offset > m_bytes.size() || m_bytes.size() - offset < 2)
            return std::nullopt;
        const std::uint16_t first = m_bytes[offset];
        const std::uint16_t second = m_bytes[offset + 1];
        // Bytes 01 02 read as 0x0102 in big-endian order and as 0x0201 in little-endian order.
        return std::uint16_t(m_bigEndian ? (first << 8) | second : (second << 8) | first);
    }

    std::optional<std::uint32_t> read32(std::size_t offset) const
    {
        const auto first = read16(offset);
        const auto second = read16(offset + 2);
        if (!first || !second)
            return std::nullopt;
        // Each half is already in the block's order; big-endian puts the first half high,
        // little-endian the second.
        return m_bigEndian ? (std::uint32_t(*first) << 16) | *second : (std::uint32_t(*second) << 16) | *first;
    }

    // A directory entry's single number of type SHORT or LONG; nothing for other types or counts.
    std::optional<std::uint32_t> entryNumber(std::size_t entry) const
    {
        const auto type = read16(entry + 2);
        const auto count = read32(entry + 4);
        // The count must be exactly 1 because only a single number fits inline in the entry's
        // value field at entry + 8.
        if (!type || !count || *count != 1)
            return std::nullopt;
        if (*type == shortType)
            return read16(entry + 8);
        if (*type == longType)
            return read32(entry + 8);
        return std::nullopt;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    bool m_bigEndian;
};

struct Directory {
    std::size_t firstEntry = 0;
    std::uint16_t count = 0;
    std::uint32_t next = 0;
};

// The directory at offset, when its entries and its link to the next one lie inside the block.
std::optional<Directory> readDirectory(const TiffReader& reader, std::uint32_t offset)
{
    const auto count = reader.read16(offset);
    if (!count)
        return std::nullopt;
    const std::size_t entries = std::size_t(offset) + 2;
    // Computed in size_t so that a 32-bit offset plus the entries cannot wrap. With offset 8 and 2
    // entries, the entries start at 10 and the link sits at 34.
    const std::size_t link = entries + std::size_t(*count) * entrySize;
    const auto next = reader.read32(link);
    if (!next)
        return std::nullopt;
    return Directory {entries, *count, *next};
}

std::span<const std::uint8_t> thumbnailIn(
    std::span<const std::uint8_t> tiff, const TiffReader& reader, const Directory& directory)
{
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> length;
    for (std::size_t index = 0; index < directory.count; ++index) {
        const std::size_t entry = directory.firstEntry + index * entrySize;
        const auto tag = reader.read16(entry);
        if (tag == thumbnailOffsetTag)
            offset = reader.entryNumber(entry);
        else if (tag == thumbnailLengthTag)
            length = reader.entryNumber(entry);
    }
    // Written as a subtraction so offset plus length cannot overflow. A length of at least 4 also
    // guarantees the two marker bytes checked below exist.
    if (!offset || !length || *length < 4 || *offset > tiff.size() || tiff.size() - *offset < *length)
        return {};
    const std::span<const std::uint8_t> thumbnail = tiff.subspan(*offset, *length);
    // The JPEG start-of-image marker; a range starting otherwise is not taken as a thumbnail.
    if (thumbnail[0] != 0xFF || thumbnail[1] != 0xD8)
        return {};
    return thumbnail;
}

} // namespace

std::optional<ExifData> readExifData(std::span<const std::uint8_t> tiff)
{
    if (tiff.size() < 8)
        return std::nullopt;
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return std::nullopt;
    const TiffReader reader(tiff, bigEndian);
    const auto firstOffset = reader.read32(4);
    // 42 is the TIFF identifier that follows the byte-order mark.
    if (reader.read16(2) != 42 || !firstOffset)
        return std::nullopt;
    const auto first = readDirectory(reader, *firstOffset);
    if (!first)
        return std::nullopt;

    ExifData exif;
    for (std::size_t index = 0; index < first->count; ++index) {
        const std::size_t entry = first->firstEntry + index * entrySize;
        if (reader.read16(entry) != orientationTag)
            continue;
        // A value outside 1 to 8 keeps the default 1. The loop stops at the first orientation tag
        // even when its value is unusable.
        if (const auto orientation = reader.entryNumber(entry); orientation && *orientation >= 1 && *orientation <= 8)
            exif.orientation = int(*orientation);
        break;
    }
    // The thumbnail's directory follows the first; a link back to the first (or to itself)
    // would describe the picture itself, not a thumbnail.
    if (first->next != 0 && first->next != *firstOffset) {
        // The second directory's own link is checked too, so that it does not point back to itself
        // or to the first.
        if (const auto second = readDirectory(reader, first->next);
            second && second->next != first->next && second->next != *firstOffset)
            exif.thumbnail = thumbnailIn(tiff, reader, *second);
    }
    return exif;
}

} // namespace orbisend

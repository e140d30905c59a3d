#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "foundation/Value.h"
#include "platform/media/JpegHeader.h"

namespace orbisend {

// The first bytes of a JPEG file, up to its first scan, with the header read from them. Read in
// growing chunks (16 KiB, then doubling) so that a photo costs one small read; a header longer
// than 1 MiB, which no camera writes, is left to the general image reader. Moves, never copies:
// the header's spans point into the bytes held.
class JpegFileHead {
public:
    static constexpr std::size_t firstRead = 16u << 10;
    static constexpr std::size_t largestHead = 1u << 20;

    // Nothing when the file cannot be read, is no JPEG, or its header is damaged, truncated or
    // too long.
    static std::optional<JpegFileHead> read(const std::filesystem::path& file);

    JpegFileHead(JpegFileHead&&) = default;
    JpegFileHead& operator=(JpegFileHead&&) = default;
    JpegFileHead(const JpegFileHead&) = delete;
    JpegFileHead& operator=(const JpegFileHead&) = delete;

    const JpegHeader& header() const { return m_header; }
    // The bytes read: at least up to the header's scanStart.
    std::span<const std::uint8_t> bytes() const { return m_bytes; }

private:
    JpegFileHead(Data bytes, JpegHeader header)
        : m_bytes(std::move(bytes))
        , m_header(std::move(header))
    { }

    Data m_bytes;
    JpegHeader m_header;
};

} // namespace orbisend

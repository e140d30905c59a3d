// A PNG writer for pictures made many times a second (the thumbnail of every item sent). Each
// row is written as its difference from the pixel to the left (the "Sub" filter) and only
// Huffman-coded: on photo thumbnails that is both smaller and about three times faster than
// fast deflate on unfiltered rows, and the general writer's search over filters costs far more.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>
#include <zlib.h>

#include "platform/media/Image.h"

namespace orbisend {

namespace {

void appendBigEndian(Data& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(Data& out, const char (&type)[5], std::span<const std::uint8_t> payload)
{
    appendBigEndian(out, static_cast<std::uint32_t>(payload.size()));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    const auto crc = ::crc32(0, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Whether Huffman coding would save a tenth or more, judged by the bytes' entropy: coding noise
// costs as much time as coding a photo and saves nothing.
bool worthCoding(std::span<const std::uint8_t> bytes)
{
    std::array<std::size_t, 256> counts {};
    for (const std::uint8_t byte : bytes)
        ++counts[byte];
    const double total = static_cast<double>(bytes.size());
    double bits = 0.0;
    for (const std::size_t count : counts)
        if (count != 0)
            bits -= static_cast<double>(count) * std::log2(static_cast<double>(count) / total);
    return bits < 0.9 * 8.0 * total;
}

} // namespace

Data encodeFastPNG(const Image& image) { return encodeFastPNG(image, {}); }

Data encodeFastPNG(const Image& image, std::span<const PngText> text)
{
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    if (image.isEmpty() || image.rgba.size() != width * height * 4)
        return {};
    bool opaque = true;
    for (std::size_t index = 3; index < image.rgba.size() && opaque; index += 4)
        opaque = image.rgba[index] == 255;
    const std::size_t channels = opaque ? 3 : 4;

    // Each row starts with its filter type, 1 (Sub): every byte minus the byte one pixel left.
    const std::size_t rowBytes = width * channels;
    // One deflate call takes at most 4 GiB; pictures that big are not made on the way.
    if (height * (1 + rowBytes) >= std::numeric_limits<uInt>::max() / 2)
        return {};
    Data rows(height * (1 + rowBytes));
    std::vector<std::uint8_t> row(rowBytes);
    for (std::size_t line = 0; line < height; ++line) {
        const std::uint8_t* pixel = image.rgba.data() + line * width * 4;
        for (std::size_t column = 0; column < width; ++column, pixel += 4)
            std::copy(pixel, pixel + channels, row.begin() + static_cast<std::ptrdiff_t>(column * channels));
        std::uint8_t* out = rows.data() + line * (1 + rowBytes);
        out[0] = 1;
        for (std::size_t index = 0; index < rowBytes; ++index)
            out[1 + index] = static_cast<std::uint8_t>(row[index] - (index >= channels ? row[index - channels] : 0));
    }
    Data deflated(::compressBound(static_cast<uLong>(rows.size())));
    z_stream stream {};
    const int level = worthCoding(rows) ? Z_BEST_SPEED : Z_NO_COMPRESSION;
    if (::deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY) != Z_OK)
        return {};
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(rows.size());
    stream.next_out = deflated.data();
    stream.avail_out = static_cast<uInt>(deflated.size());
    const int result = ::deflate(&stream, Z_FINISH);
    deflated.resize(stream.total_out);
    ::deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};

    Data header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    // Bit depth 8; colour type 2 (RGB) or 6 (RGBA); deflate; adaptive filtering; no interlace.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(opaque ? 2 : 6), 0, 0, 0});

    static constexpr std::array<std::uint8_t, 8> signature {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Data png(signature.begin(), signature.end());
    png.reserve(deflated.size() + 64);
    appendChunk(png, "IHDR", header);
    for (const PngText& entry : text) {
        // A keyword is 1 to 79 bytes without NUL; the value runs to the chunk's end.
        if (entry.key.empty() || entry.key.size() > 79 || entry.key.find('\0') != std::string::npos)
            return {};
        Data payload(entry.key.begin(), entry.key.end());
        payload.push_back(0);
        payload.insert(payload.end(), entry.value.begin(), entry.value.end());
        appendChunk(png, "tEXt", payload);
    }
    appendChunk(png, "IDAT", deflated);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace orbisend

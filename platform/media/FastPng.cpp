// A PNG writer for pictures made many times a second (the thumbnail of every item sent). Each
// row is written as its difference from the pixel to the left (the "Sub" filter) and only
// Huffman-coded: on photo thumbnails that is both smaller and faster than fast deflate on
// unfiltered rows, and the general writer's search over filters costs far more.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>
#include <zlib.h>

#include "platform/media/Image.h"
#include "platform/media/LiteralDeflate.h"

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

// Each row starts with its filter type, 1 (Sub): every byte minus the byte one pixel left. The
// bytes are counted on the way for the Huffman code, a table per channel so that the counts of
// neighbouring bytes do not wait on each other.
template <std::size_t channels> ByteCounts subFilterRows(const Image& image, Data& rows)
{
    std::array<ByteCounts, channels> counts {};
    const auto width = static_cast<std::size_t>(image.width);
    std::uint8_t* out = rows.data();
    for (std::size_t line = 0; line < static_cast<std::size_t>(image.height); ++line) {
        const std::uint8_t* pixel = image.rgba.data() + line * width * 4;
        *out++ = 1;
        std::array<std::uint8_t, channels> left {};
        for (std::size_t column = 0; column < width; ++column, pixel += 4, out += channels) {
            // Unrolled by hand: the compiler keeps the left pixel in registers then.
            const auto step = [&](std::size_t channel) {
                const auto filtered = static_cast<std::uint8_t>(pixel[channel] - left[channel]);
                out[channel] = filtered;
                ++counts[channel][filtered];
                left[channel] = pixel[channel];
            };
            step(0);
            step(1);
            step(2);
            if constexpr (channels == 4)
                step(3);
        }
    }
    ByteCounts total = counts[0];
    for (std::size_t channel = 1; channel < channels; ++channel)
        for (std::size_t value = 0; value < total.size(); ++value)
            total[value] += counts[channel][value];
    total[1] += static_cast<std::uint32_t>(image.height); // the filter types
    return total;
}

// Two pixels at a time: the alpha bytes of both, all ones.
bool isOpaque(const Image& image)
{
    constexpr std::uint64_t alphas
        = std::endian::native == std::endian::little ? 0xFF000000FF000000 : 0x000000FF000000FF;
    std::size_t index = 0;
    for (; index + 8 <= image.rgba.size(); index += 8) {
        std::uint64_t pixels = 0;
        std::memcpy(&pixels, image.rgba.data() + index, sizeof pixels);
        if ((pixels & alphas) != alphas)
            return false;
    }
    for (index += 3; index < image.rgba.size(); index += 4)
        if (image.rgba[index] != 255)
            return false;
    return true;
}

} // namespace

Data encodeFastPNG(const Image& image) { return encodeFastPNG(image, {}); }

Data encodeFastPNG(const Image& image, std::span<const PngText> text)
{
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    if (image.isEmpty() || image.rgba.size() != width * height * 4)
        return {};
    const bool opaque = isOpaque(image);
    const std::size_t channels = opaque ? 3 : 4;

    const std::size_t rowBytes = width * channels;
    // A chunk holds less than 2 GiB; pictures that big are not made on the way.
    if (height * (1 + rowBytes) >= std::numeric_limits<uInt>::max() / 2)
        return {};
    Data rows(height * (1 + rowBytes));
    const ByteCounts counts = opaque ? subFilterRows<3>(image, rows) : subFilterRows<4>(image, rows);
    const Data deflated = deflateLiterals(rows, counts);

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

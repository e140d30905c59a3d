/*
 * Finds a movie's length by walking ISO base media boxes through a caller-supplied reader: first
 * the top-level boxes for "moov", then the children of "moov" for "mvhd", whose time scale and
 * length give seconds. readBox rejects any box smaller than its own header or reaching past its
 * container, so each findBox step moves forward at least eight bytes, and a box count caps every
 * walk. The path overload reads with pread from an open descriptor.
 */
#include "platform/media/MovieDuration.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace orbisend {

namespace {

// Top-level boxes before "moov": a long file has few ("ftyp", "mdat", "free", "wide").
constexpr int maximumTopLevelBoxes = 64;
// Children of "moov" looked at for "mvhd", which is usually the first.
constexpr int maximumMovieBoxes = 64;

std::uint32_t bigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

std::uint64_t bigEndian64(const std::uint8_t* bytes)
{
    return (std::uint64_t(bigEndian32(bytes)) << 32) | bigEndian32(bytes + 4);
}

struct Box {
    std::uint64_t start = 0;
    std::uint64_t headerSize = 0;
    std::uint64_t size = 0;
    std::array<char, 4> type {};
    bool is(const char* name) const { return std::equal(type.begin(), type.end(), name); }
};

// The box at offset within [offset, end); nothing when its header does not fit or lies.
std::optional<Box> readBox(const MovieReader& read, std::uint64_t offset, std::uint64_t end)
{
    std::array<std::uint8_t, 16> header {};
    // A read count below 8 ends the walk; the path reader returns 0 on an error, so an error ends
    // it too.
    if (end < offset || end - offset < 8 || read(offset, std::span(header.data(), 8)) != 8)
        return std::nullopt;
    Box box;
    box.start = offset;
    box.headerSize = 8;
    box.size = bigEndian32(header.data());
    std::copy(header.begin() + 4, header.begin() + 8, box.type.begin());
    // A size of 1 means a 64-bit size follows the type, making the header 16 bytes. A size of 0
    // runs to the container's end: a box at 100 in a container ending at 1000 gets size 900.
    if (box.size == 1) {
        if (end - offset < 16 || read(offset + 8, std::span(header.data() + 8, 8)) != 8)
            return std::nullopt;
        box.size = bigEndian64(header.data() + 8);
        box.headerSize = 16;
    } else if (box.size == 0) {
        box.size = end - offset; // to the end of its container
    }
    // A size smaller than its header, such as 4, would leave findBox stuck or moving backwards, so
    // it is refused, along with any box longer than what remains.
    if (box.size < box.headerSize || box.size > end - offset)
        return std::nullopt;
    return box;
}

std::optional<Box> findBox(const MovieReader& read, std::uint64_t from, std::uint64_t end, const char* name, int limit)
{
    std::uint64_t offset = from;
    for (int index = 0; index < limit && offset < end; ++index) {
        const std::optional<Box> box = readBox(read, offset, end);
        if (!box)
            return std::nullopt;
        if (box->is(name))
            return box;
        offset += box->size;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> movieDuration(const MovieReader& read, std::uint64_t size)
{
    const std::optional<Box> movie = findBox(read, 0, size, "moov", maximumTopLevelBoxes);
    if (!movie)
        return std::nullopt;
    const std::optional<Box> header
        = findBox(read, movie->start + movie->headerSize, movie->start + movie->size, "mvhd", maximumMovieBoxes);
    if (!header)
        return std::nullopt;
    // Version 0: 32-bit times and length; version 1: 64-bit ones. The time scale is 32-bit.
    std::array<std::uint8_t, 32> fields {};
    const std::uint64_t body = header->start + header->headerSize;
    const std::uint64_t available = header->size - header->headerSize;
    // At least 20 bytes must be available before the version byte is even read, since version 0
    // needs that many.
    if (available < 20 || read(body, std::span(fields.data(), 1)) != 1)
        return std::nullopt;
    // Any version other than 1 is read with the version 0 layout.
    const bool wide = fields[0] == 1;
    const std::size_t needed = wide ? 32 : 20;
    if (available < needed || read(body, std::span(fields.data(), needed)) != needed)
        return std::nullopt;
    // After the version and flags word, version 0 holds two 32-bit times, then the scale at 12 and
    // the length at 16. Version 1 holds two 64-bit times, then the scale at 20 and the length at
    // 24. A scale of 600 and a length of 36000 give 60.0 seconds.
    const std::uint32_t timeScale = bigEndian32(fields.data() + (wide ? 20 : 12));
    const std::uint64_t length = wide ? bigEndian64(fields.data() + 24) : bigEndian32(fields.data() + 16);
    // All ones means "unknown".
    if (timeScale == 0 || length == (wide ? ~std::uint64_t(0) : 0xFFFFFFFFu))
        return std::nullopt;
    return double(length) / double(timeScale);
}

std::optional<double> movieDuration(const std::filesystem::path& movie)
{
    const int descriptor = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    const off_t end = ::lseek(descriptor, 0, SEEK_END);
    const MovieReader read = [descriptor](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
        const ssize_t count = ::pread(descriptor, buffer.data(), buffer.size(), off_t(offset));
        return count < 0 ? 0 : std::size_t(count);
    };
    // An empty file or a failed seek gives nothing without reading, and the descriptor is closed
    // once it has opened.
    std::optional<double> seconds = end > 0 ? movieDuration(read, std::uint64_t(end)) : std::nullopt;
    ::close(descriptor);
    return seconds;
}

std::string formattedMovieDuration(double seconds)
{
    // Negative, NaN and infinite values show as 0:00. A value of 3725.9 becomes 1:02:05, and 59.9
    // becomes 0:59.
    const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace orbisend

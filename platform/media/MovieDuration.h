#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

namespace orbisend {

// A movie's length in seconds from its header, without decoding anything: the "mvhd" box of an
// MP4, MOV, M4V or 3GP file. The boxes are walked by their sizes, each read bounded, so a
// damaged or hostile file ends in nothing rather than in a long read or a loop. Nothing for a
// file of another kind, or one whose header gives no length.
std::optional<double> movieDuration(const std::filesystem::path& movie);

// The same over any bytes: read fills the buffer from the offset and returns the count read.
using MovieReader = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> buffer)>;
std::optional<double> movieDuration(const MovieReader& read, std::uint64_t size);

// "m:ss" (or "h:mm:ss" from an hour) for a tile's mark; whole seconds, rounded down.
std::string formattedMovieDuration(double seconds);

} // namespace orbisend

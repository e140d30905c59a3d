#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// XML property lists: the on-disk form of settings, remembered peers and the download cache's
// index. Reading is bounded (size and nesting), so a damaged or hostile file gives an error,
// never a crash or a hang. Writing is atomic.
class PropertyList {
public:
    static constexpr std::size_t maximumBytes = 64u << 20;
    static constexpr int maximumDepth = 256;

    static Result<Value> parse(std::span<const std::uint8_t> bytes);
    static Result<Value> read(const std::filesystem::path& file);
    static std::string serialize(const Value& root);
    static Status write(const std::filesystem::path& file, const Value& root);
};

} // namespace orbisend

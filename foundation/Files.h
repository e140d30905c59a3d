#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// Whole-file helpers. Everything the app writes whole goes through writeFileAtomically:
// a temporary name in the same folder, flushed, then renamed over the target, so a crash
// leaves either the old file or the new one. The file is created with the given permissions
// from the start (a secret is never readable by others, not even for a moment).
inline constexpr std::filesystem::perms defaultFilePermissions = std::filesystem::perms::owner_read
    | std::filesystem::perms::owner_write | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
Status writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
    std::filesystem::perms permissions = defaultFilePermissions);
Status writeFileAtomically(const std::filesystem::path& file, std::string_view text,
    std::filesystem::perms permissions = defaultFilePermissions);
// Reads a whole file, refusing files larger than maxBytes so outside input cannot exhaust memory.
Result<Data> readFile(const std::filesystem::path& file, std::uintmax_t maxBytes = 256u << 20);
// Removes a file or folder tree; a missing one is no error.
void removeIfExists(const std::filesystem::path& path);
std::optional<std::uintmax_t> fileSize(const std::filesystem::path& file);

} // namespace orbisend

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// Whole-file helpers. Everything the app writes whole goes through writeFileAtomically (see
// FileWriting.h): a temporary name in the same folder, flushed, renamed over the target and the
// folder flushed, so a crash leaves either the old file or the new one. These write to the real
// disk; code with a FileSystem of its own passes it to the versions in FileWriting.h.
[[nodiscard]] Status writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
[[nodiscard]] Status writeFileAtomically(const std::filesystem::path& file, std::string_view text);
// Like writeFileAtomically, but only where no file is yet, and readable by the owner alone (for
// secrets): false when another file was already there (it is left as it was). Two processes
// racing to create the same file end up with the same one.
[[nodiscard]] Result<bool> createPrivateFileAtomically(
    const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
// Like writeFileAtomically, readable and writable by the owner alone from the start (for secrets
// that change, such as a login token).
[[nodiscard]] Status writePrivateFileAtomically(const std::filesystem::path& file, std::string_view text);
// Writes a scratch copy the app can make again (the cards of a list being sent): replaced in
// place and not flushed, so thousands of them cost no disk flush each.
[[nodiscard]] Status writeScratchFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
// Reads a whole file, refusing files larger than maxBytes so outside input cannot exhaust memory.
Result<Data> readFile(const std::filesystem::path& file, std::uintmax_t maxBytes = 256u << 20);
// Removes a file or folder tree; a missing one is no error.
void removeIfExists(const std::filesystem::path& path);
std::optional<std::uintmax_t> fileSize(const std::filesystem::path& file);

} // namespace orbisend

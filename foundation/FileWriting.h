#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "foundation/FileSystem.h"
#include "foundation/Result.h"
#include "foundation/TemporaryName.h"

namespace orbisend {

// Whole-file writes built only on a FileSystem's primitives, so that a fault injected into any
// step (create, write, flush, sync, close, rename, folder sync) reaches every caller. None leaves
// a temporary file behind when it fails.

// Whether a new file is flushed to the disk before it gets its name, or later by the caller.
enum class FlushTiming { BeforeNaming, Later };

struct TemporaryOutput {
    std::filesystem::path path;
    std::unique_ptr<OutputFile> file;
};

// A new, empty file under a temporary name beside `file`; another name is tried on a clash.
[[nodiscard]] Result<TemporaryOutput> createTemporaryFile(
    FileSystem& files, const std::filesystem::path& file, TemporaryKind kind = TemporaryKind::NewContents);
// The bytes written whole and closed under a temporary name beside `file`; answers that name.
[[nodiscard]] Result<std::filesystem::path> writeTemporaryFile(FileSystem& files, const std::filesystem::path& file,
    std::span<const std::uint8_t> bytes, FlushTiming flush = FlushTiming::BeforeNaming);
// A copy of source, closed under a temporary name beside `file`; answers that name.
[[nodiscard]] Result<std::filesystem::path> copyToTemporaryFile(FileSystem& files, const std::filesystem::path& source,
    const std::filesystem::path& file, TemporaryKind kind = TemporaryKind::NewContents,
    FlushTiming flush = FlushTiming::BeforeNaming);
// A second name for the file's current contents, so that they can be put back after it is
// replaced or removed: a hard link, or a copy where the file system has none.
[[nodiscard]] Result<std::filesystem::path> keepOldContents(FileSystem& files, const std::filesystem::path& file);

// A temporary name in the same folder, written and flushed, renamed over the target, then the
// folder flushed: a crash leaves either the old file or the new one, and a success survives one.
// Creates the folder when it is missing.
[[nodiscard]] Status writeFileAtomically(
    FileSystem& files, const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
[[nodiscard]] Status writeFileAtomically(FileSystem& files, const std::filesystem::path& file, std::string_view text);

} // namespace orbisend

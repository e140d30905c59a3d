#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/media/Image.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// Square thumbnails of library files, made once and kept as small JPEG files in a cache folder.
// An entry is named after the file's identity (device, inode, size, modification time), so an
// edited or replaced file gets a new thumbnail and a renamed one keeps its own. A file that
// could not be decoded leaves a marker, so it is not tried again on every enumeration.
class ThumbnailCache {
public:
    static constexpr int side = 150;

    explicit ThumbnailCache(std::filesystem::path folder);

    // The key of a file as it is now; empty when the file cannot be examined.
    static std::string keyForFile(const std::filesystem::path& file);
    static std::string keyFor(
        std::uint64_t device, std::uint64_t inode, std::uint64_t size, std::int64_t seconds, std::int64_t nanoseconds);

    enum class State { Missing, Ready, Broken };
    State state(const std::string& key) const;
    // The cached thumbnail, made and stored first when missing; empty when the file does not decode.
    Image thumbnail(const std::filesystem::path& file, const std::string& key, AssetType type) const;

    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path entry(const std::string& key) const;
    std::filesystem::path brokenMarker(const std::string& key) const;

    std::filesystem::path m_folder;
};

} // namespace orbisend

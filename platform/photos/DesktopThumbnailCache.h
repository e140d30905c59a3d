#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "platform/media/Image.h"

namespace orbisend {

// The thumbnail cache that the desktop's programs share (the freedesktop convention): under
// one folder, "large/" holds PNGs of at most 256 pixels a side, named by the MD5 of the file's
// URI, each carrying the URI ("Thumb::URI") and the file's modification time ("Thumb::MTime")
// it was made from. A thumbnail whose URI or time differ from the file's is stale and not used.
// Reads also "x-large/" and "xx-large/", which hold bigger ones; writes only "large/".
// Holds no state of its own: safe from any thread.
class DesktopThumbnailCache {
public:
    static constexpr int largeSide = 256;

    explicit DesktopThumbnailCache(std::filesystem::path folder);

    // file:// and the absolute path, bytes outside the URI's unreserved set percent-encoded the
    // way the desktop's file managers do it, so that the names match theirs.
    static std::string uriForPath(const std::filesystem::path& absolute);
    // "large/<md5 of uri>.png" under the cache's folder.
    std::filesystem::path largeThumbnailPath(const std::filesystem::path& file) const;
    // Whether a large thumbnail of the file exists at all (one stat; its validity is checked
    // when it is read).
    bool hasLargeThumbnail(const std::filesystem::path& file) const;

    // The file's thumbnail if a valid one is cached (never decodes the file itself).
    std::optional<Image> thumbnailFor(const std::filesystem::path& file) const;
    // Stores picture, scaled to fit largeSide (never enlarged), as the file's large thumbnail:
    // written under a temporary name readable by the owner only, then renamed into place.
    [[nodiscard]] Status store(const std::filesystem::path& file, const Image& picture) const;

    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

} // namespace orbisend

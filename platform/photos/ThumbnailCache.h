#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/media/Image.h"
#include "platform/photos/DesktopThumbnailCache.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// Square thumbnails of library files, made once. Where the desktop's shared thumbnail cache is
// given, a thumbnail there (made by a file manager or by us) is used and new ones go there;
// this cache keeps small JPEG files only for what the shared one cannot serve, and an empty
// marker per file the shared one serves, so that it still knows each file's kind.
// An entry is named after the file's identity (device, inode, size, modification time), so an
// edited or replaced file gets a new thumbnail and a renamed one keeps its own. The entry's name
// also records what the file is, so a listing of the folder tells the library, without opening
// any file, which files are known photos or videos; a file that could not be decoded leaves a
// marker and is not tried again. Safe to use from several threads.
class ThumbnailCache {
public:
    static constexpr int side = 150;

    // NoFrame: a video whose frame could not be taken in this run, or a photo too large to
    // decode in bounded memory; not kept on disk, since a
    // decoder may be installed later, but not tried again on every call either.
    // Shared: the desktop's cache holds the thumbnail; this one only the file's kind.
    enum class State { Missing, Ready, Shared, Broken, NoFrame };
    struct Entry {
        State state = State::Missing;
        AssetType type = AssetType::Photo;
        std::string extension;
    };

    explicit ThumbnailCache(
        std::filesystem::path folder, std::shared_ptr<const DesktopThumbnailCache> desktop = nullptr);

    // The key of a file as it is now; empty when the file cannot be examined.
    static std::string keyForFile(const std::filesystem::path& file);
    static std::string keyFor(
        std::uint64_t device, std::uint64_t inode, std::uint64_t size, std::int64_t seconds, std::int64_t nanoseconds);

    Entry entry(const std::string& key) const;
    State state(const std::string& key) const { return entry(key).state; }
    // The cached thumbnail, made and stored first when missing; empty when the file does not decode.
    Image thumbnail(
        const std::filesystem::path& file, const std::string& key, AssetType type, const std::string& extension) const;
    // Makes the thumbnail ahead of the grid, unless one is known or the desktop's cache holds
    // one already (then only the file's kind is noted, without reading that thumbnail).
    void prepare(
        const std::filesystem::path& file, const std::string& key, AssetType type, const std::string& extension) const;

    // Remembers, for the next start too, what reading a file the desktop's cache holds a
    // thumbnail of found: its kind, or that it is no photo or video that can be read.
    void noteShared(const std::string& key, AssetType type, const std::string& extension) const;
    void noteBroken(const std::string& key) const;

    // Whether the desktop's cache holds a thumbnail of the file (one stat; not read): a file
    // manager decoded the file, so it is a photo or video.
    bool desktopHasThumbnail(const std::filesystem::path& file) const
    {
        return m_desktop && m_desktop->hasLargeThumbnail(file);
    }

    const std::filesystem::path& folder() const { return m_folder; }

private:
    void loadIndex() const;
    std::filesystem::path entryPath(const std::string& key, AssetType type, const std::string& extension) const;
    std::filesystem::path brokenMarker(const std::string& key) const;
    std::filesystem::path sharedMarker(const std::string& key, AssetType type, const std::string& extension) const;
    void remember(const std::string& key, Entry entry) const;

    std::filesystem::path m_folder;
    std::shared_ptr<const DesktopThumbnailCache> m_desktop;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable std::unordered_map<std::string, Entry> m_index;
};

} // namespace orbisend

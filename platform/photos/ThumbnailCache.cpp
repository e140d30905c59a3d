#include "platform/photos/ThumbnailCache.h"

#include <cstdio>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>

#include "foundation/FileWriting.h"
#include "foundation/Log.h"

namespace orbisend {

namespace {

std::uint64_t mix(std::uint64_t hash, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8) {
        hash ^= (value >> shift) & 0xFF;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// A cache entry is worth no flush to disk: a lost one is made again. Temporary name, then
// rename, so readers never see half a file.
Status writeCacheFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    FileSystem& files = FileSystem::posix();
    std::error_code code;
    std::filesystem::create_directories(file.parent_path(), code);
    auto temporary = writeTemporaryFile(files, file, bytes, FlushTiming::Later);
    if (!temporary)
        return Error {temporary.error()};
    if (const std::error_code error = files.rename(*temporary, file, RenameMode::ReplaceExisting)) {
        (void)files.remove(*temporary); // the rename's failure is the one to report
        return Error {"cannot store " + file.string() + ": " + error.message()};
    }
    return success();
}

} // namespace

ThumbnailCache::ThumbnailCache(std::filesystem::path folder, std::shared_ptr<const DesktopThumbnailCache> desktop)
    : m_folder(std::move(folder))
    , m_desktop(std::move(desktop))
{
    std::error_code ignored;
    std::filesystem::create_directories(m_folder, ignored);
}

std::string ThumbnailCache::keyForFile(const std::filesystem::path& file)
{
    struct stat status { };
    if (::stat(file.c_str(), &status) != 0)
        return {};
    return keyFor(status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec,
        status.st_mtim.tv_nsec);
}

std::string ThumbnailCache::keyFor(
    std::uint64_t device, std::uint64_t inode, std::uint64_t size, std::int64_t seconds, std::int64_t nanoseconds)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    hash = mix(hash, device);
    hash = mix(hash, inode);
    hash = mix(hash, size);
    hash = mix(hash, static_cast<std::uint64_t>(seconds));
    hash = mix(hash, static_cast<std::uint64_t>(nanoseconds));
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void ThumbnailCache::loadIndex() const
{
    // Called with m_mutex held. One listing replaces a stat or an open per library file.
    if (m_loaded)
        return;
    m_loaded = true;
    DIR* top = ::opendir(m_folder.c_str());
    if (top == nullptr)
        return;
    while (const dirent* shard = ::readdir(top)) {
        if (shard->d_name[0] == '.')
            continue;
        DIR* directory = ::opendir((m_folder / shard->d_name).c_str());
        if (directory == nullptr)
            continue;
        while (const dirent* file = ::readdir(directory)) {
            const std::string_view name = file->d_name;
            const std::size_t dot = name.find('.');
            if (dot == std::string_view::npos || name.find(".tmp") != std::string_view::npos)
                continue;
            const std::string key(name.substr(0, dot));
            const std::string_view rest = name.substr(dot + 1);
            if (rest == "broken") {
                m_index[key] = {State::Broken, AssetType::Photo, {}};
            } else if (rest.size() > 5 && rest.ends_with(".jpg") && (rest[0] == 'p' || rest[0] == 'v')) {
                m_index[key] = {State::Ready, rest[0] == 'p' ? AssetType::Photo : AssetType::Video,
                    std::string(rest.substr(1, rest.size() - 5))};
            } else if (rest.size() > 8 && rest.ends_with(".shared") && (rest[0] == 'p' || rest[0] == 'v')) {
                // A private thumbnail made before wins over a marker: it is read faster.
                auto& known = m_index[key];
                if (known.state != State::Ready)
                    known = {State::Shared, rest[0] == 'p' ? AssetType::Photo : AssetType::Video,
                        std::string(rest.substr(1, rest.size() - 8))};
            }
        }
        ::closedir(directory);
    }
    ::closedir(top);
}

void ThumbnailCache::remember(const std::string& key, Entry entry) const
{
    const std::lock_guard lock(m_mutex);
    m_index[key] = std::move(entry);
}

ThumbnailCache::Entry ThumbnailCache::entry(const std::string& key) const
{
    const std::lock_guard lock(m_mutex);
    loadIndex();
    const auto found = m_index.find(key);
    return found == m_index.end() ? Entry {} : found->second;
}

std::filesystem::path ThumbnailCache::entryPath(
    const std::string& key, AssetType type, const std::string& extension) const
{
    // Two levels keep any one folder small for libraries of many thousand files.
    return m_folder / key.substr(0, 2) / (key + "." + (type == AssetType::Photo ? "p" : "v") + extension + ".jpg");
}

std::filesystem::path ThumbnailCache::brokenMarker(const std::string& key) const
{
    return m_folder / key.substr(0, 2) / (key + ".broken");
}

std::filesystem::path ThumbnailCache::sharedMarker(
    const std::string& key, AssetType type, const std::string& extension) const
{
    return m_folder / key.substr(0, 2) / (key + "." + (type == AssetType::Photo ? "p" : "v") + extension + ".shared");
}

void ThumbnailCache::noteShared(const std::string& key, AssetType type, const std::string& extension) const
{
    if (entry(key).state == State::Shared)
        return;
    if (auto written = writeCacheFile(sharedMarker(key, type, extension), {}); !written)
        Log::write("could not cache a thumbnail: %s", written.error().c_str());
    remember(key, {State::Shared, type, extension});
}

void ThumbnailCache::noteBroken(const std::string& key) const
{
    if (auto written = writeCacheFile(brokenMarker(key), {}); !written)
        Log::write("could not cache a thumbnail: %s", written.error().c_str());
    remember(key, {State::Broken, AssetType::Photo, {}});
}

void ThumbnailCache::prepare(
    const std::filesystem::path& file, const std::string& key, AssetType type, const std::string& extension) const
{
    if (key.empty() || entry(key).state != State::Missing)
        return;
    if (m_desktop && m_desktop->hasLargeThumbnail(file)) {
        noteShared(key, type, extension);
        return;
    }
    (void)thumbnail(file, key, type, extension);
}

Image ThumbnailCache::thumbnail(
    const std::filesystem::path& file, const std::string& key, AssetType type, const std::string& extension) const
{
    if (key.empty())
        return {};
    const Entry known = entry(key);
    if (known.state == State::Broken || known.state == State::NoFrame)
        return {};
    if (known.state == State::Ready) {
        if (auto cached = decodeImageFile(entryPath(key, known.type, known.extension).string());
            cached && cached->width == side && cached->height == side)
            return std::move(*cached);
        // Removed or damaged behind our back: make it again.
    }
    if (m_desktop) {
        // A file manager's thumbnail saves decoding the photo at all.
        if (std::optional<Image> shared = m_desktop->thumbnailFor(file); shared && !shared->isEmpty()) {
            noteShared(key, type, extension);
            return squareThumbnail(*shared, side);
        }
    }

    // The shared cache keeps pictures of up to 256 pixels a side; decoding for that size leaves
    // the square cut from it sharp too.
    const int decodeSide = m_desktop ? DesktopThumbnailCache::largeSide : side;
    Image source;
    if (type == AssetType::Photo && imageFileDecodeIsRefused(file.string(), decodeSide)) {
        // Too large to decode in bounded memory: still a photo of the library, shown with a
        // placeholder; its header is read again next time, which costs nothing.
        Log::write("photo library: %s is too large for a thumbnail", file.c_str());
        remember(key, {State::NoFrame, type, extension});
        return {};
    }
    if (type == AssetType::Photo) {
        // An embedded EXIF thumbnail (160 pixels wide as cameras write it) is too small and too
        // soft for the shared cache, which other programs show at 256.
        auto decoded = m_desktop ? decodeImageFileForSize(file.string(), decodeSide)
                                 : decodeImageFileForThumbnail(file.string(), decodeSide);
        if (decoded)
            source = std::move(*decoded);
    } else {
        source = videoFrame(file.string(), 1.0);
    }
    if (source.isEmpty()) {
        Log::write("could not make a thumbnail of %s, skipped", file.c_str());
        // Videos without a decoder here are still media; only undecodable photos are marked broken.
        if (type == AssetType::Photo) {
            noteBroken(key);
        } else {
            remember(key, {State::NoFrame, type, extension});
        }
        return {};
    }
    Image made = squareThumbnail(source, side);
    if (m_desktop) {
        const Status stored = m_desktop->store(file, source);
        if (stored) {
            noteShared(key, type, extension);
            return made;
        }
        Log::write("could not store a shared thumbnail: %s", stored.error().c_str());
    }
    const Data encoded = encodeJPEG(made, 90);
    if (auto written = writeCacheFile(entryPath(key, type, extension), encoded); !written)
        Log::write("could not cache a thumbnail: %s", written.error().c_str());
    else
        remember(key, {State::Ready, type, extension});
    return made;
}

} // namespace orbisend

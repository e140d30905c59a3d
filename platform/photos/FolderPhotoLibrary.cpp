#include "platform/photos/FolderPhotoLibrary.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "foundation/FileDescriptor.h"
#include "foundation/FileWriting.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/WorkQueue.h"
#include "platform/media/JpegFileHead.h"
#include "platform/media/MediaContent.h"
#include "platform/photos/AssetURL.h"
#include "platform/photos/MediaFileName.h"
#include "platform/photos/ThumbnailCache.h"

namespace orbisend {

namespace {

constexpr double changeCoalescingSeconds = 0.2;

std::string hashText(std::string_view text)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char character : text) {
        hash ^= static_cast<std::uint8_t>(character);
        hash *= 0x100000001B3ULL;
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

std::string errnoText() { return std::strerror(errno); }

Data readHead(const std::filesystem::path& path)
{
    Data head(mediaContentHeadLength);
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return {};
    const TransferredBytes read = readAllAt(file, head, 0);
    head.resize(read.error ? 0 : read.count);
    return head;
}

// What a file of the library is, remembered per file identity so that each file is read once.
struct Classified {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool media = false;
    // Listed on its name and a thumbnail the desktop made of it; its bytes not yet read.
    bool unchecked = false;
    AssetType type = AssetType::Photo;
    std::string extension;
    std::string thumbnailKey;

    bool sameFile(const struct stat& status) const
    {
        return device == status.st_dev && inode == status.st_ino && size == std::uint64_t(status.st_size)
            && seconds == status.st_mtim.tv_sec && nanoseconds == status.st_mtim.tv_nsec;
    }
};

// What a file just written into the library was checked to be.
struct KnownMedia {
    AssetType type;
    std::string extension;
};

bool matches(AssetType type, AssetsFilter filter)
{
    return filter == AssetsFilter::All || (filter == AssetsFilter::Photos && type == AssetType::Photo)
        || (filter == AssetsFilter::Videos && type == AssetType::Video);
}

} // namespace

struct FolderPhotoLibrary::Shared {
    std::filesystem::path root;
    std::shared_ptr<const ThumbnailCache> thumbnails;
    // Every write into the library goes through it.
    FileSystem* files = nullptr;
    bool prepareThumbnails = true;

    std::mutex mutex;
    // Keyed by path text: std::filesystem::path compares component by component, too slow
    // for libraries of many thousand files.
    std::unordered_map<std::string, Classified> classified;
    std::unordered_map<std::string, std::string> pathsById;
    std::set<std::string> thumbnailsQueued;
    bool notificationPending = false;
    unsigned nextNumber = 0;

    // status, when given, is the file's stat taken just before; known, when given, what the file
    // was found to be before it was written (so it is not read again).
    std::optional<Classified> classify(
        const std::string& path, const struct stat* status = nullptr, const KnownMedia* known = nullptr);
    void markBroken(const std::string& path);
    // Whether the file is the photo or video it is listed as; the first time for a file listed
    // on its name, reads its head. A file found to be something else is remembered as such and
    // listingChanged called, so that the library is listed anew.
    bool confirm(const std::string& path, AssetType type, const std::string& extension);
    // Set by the library; safe from any thread.
    std::function<void()> listingChanged;
};

namespace {

class FolderAsset final : public Asset {
public:
    FolderAsset(std::string url, const Classified& what, std::string path,
        std::weak_ptr<FolderPhotoLibrary::Shared> shared, std::shared_ptr<const ThumbnailCache> thumbnails)
        : m_url(std::move(url))
        , m_type(what.type)
        , m_unchecked(what.unchecked)
        , m_fileName(path.substr(path.rfind('/') + 1))
        , m_path(std::move(path))
        , m_size(what.size)
        , m_date(double(what.seconds) + double(what.nanoseconds) / 1e9)
        , m_key(what.thumbnailKey)
        , m_extension(what.extension)
        , m_shared(std::move(shared))
        , m_thumbnails(std::move(thumbnails))
    { }

    const std::string& url() const override { return m_url; }
    AssetType type() const override { return m_type; }
    const std::string& fileName() const override { return m_fileName; }
    std::uint64_t size() const override { return m_size; }
    double date() const override { return m_date; }
    std::string filePath() const override { return m_path; }
    const std::string& thumbnailKey() const { return m_key; }
    bool unchecked() const { return m_unchecked; }

    // Whether the file is what the asset says; true at once for a file whose bytes were read
    // when it was listed.
    bool kindHolds() const
    {
        if (!m_unchecked)
            return true;
        const auto shared = m_shared.lock();
        return !shared || shared->confirm(m_path, m_type, m_extension);
    }

    Result<std::size_t> getBytes(std::span<std::uint8_t> buffer, std::uint64_t fromOffset) const override
    {
        return getBytesIntoPieces(std::span<const std::span<std::uint8_t>>(&buffer, 1), fromOffset);
    }

    Result<std::size_t> getBytesIntoPieces(
        std::span<const std::span<std::uint8_t>> pieces, std::uint64_t fromOffset) const override
    {
        // A peer is never sent a file as a photo that is none.
        if (fromOffset == 0 && !kindHolds())
            return Error {m_path + " is not the photo or video it was listed as"};
        const std::lock_guard lock(m_mutex);
        // Kept open: a transfer reads a large video in thousands of small chunks.
        if (!m_file.isOpen()) {
            m_file = FileDescriptor(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!m_file.isOpen())
                return Error {"cannot open " + m_path + ": " + errnoText()};
        }
        const TransferredBytes read = readAllAt(m_file, pieces, fromOffset);
        if (read.error)
            return Error {"cannot read " + m_path + ": " + read.error.message()};
        return read.count;
    }

    Image thumbnail() const override
    {
        if (!kindHolds())
            return {};
        Image made = m_thumbnails->thumbnail(m_path, m_key, m_type, m_extension);
        if (made.isEmpty() && m_thumbnails->entry(m_key).state == ThumbnailCache::State::Broken) {
            if (const auto shared = m_shared.lock())
                shared->markBroken(m_path);
        }
        return made;
    }

    void prepareThumbnail() const
    {
        m_thumbnails->prepare(m_path, m_key, m_type, m_extension);
        if (m_thumbnails->entry(m_key).state == ThumbnailCache::State::Broken) {
            if (const auto shared = m_shared.lock())
                shared->markBroken(m_path);
        }
    }

    Image fullScreenImage() const override
    {
        constexpr int screenSide = 1920;
        Image image;
        if (m_type == AssetType::Photo) {
            if (auto decoded = decodeImageFileForSize(m_path, screenSide / 2))
                image = std::move(*decoded);
        } else {
            image = videoFrame(m_path, 1.0);
        }
        const int longer = std::max(image.width, image.height);
        if (longer > screenSide) {
            image = scaleImage(
                image, std::max(1, image.width * screenSide / longer), std::max(1, image.height * screenSide / longer));
        }
        return image;
    }

private:
    std::string m_url;
    AssetType m_type;
    bool m_unchecked;
    std::string m_fileName;
    std::string m_path;
    std::uint64_t m_size;
    double m_date;
    std::string m_key;
    std::string m_extension;
    std::weak_ptr<FolderPhotoLibrary::Shared> m_shared;
    std::shared_ptr<const ThumbnailCache> m_thumbnails;
    mutable std::mutex m_mutex;
    mutable FileDescriptor m_file;
};

// A group as it was when groups() was called.
class FolderGroup final : public AssetsGroup {
public:
    FolderGroup(std::string name, Kind kind, std::string url, std::vector<std::shared_ptr<Asset>> assets)
        : m_name(std::move(name))
        , m_kind(kind)
        , m_url(std::move(url))
        , m_assets(std::move(assets))
    { }

    const std::string& name() const override { return m_name; }
    Kind kind() const override { return m_kind; }
    const std::string& url() const override { return m_url; }
    std::size_t numberOfAssets(AssetsFilter filter) const override
    {
        return std::size_t(std::count_if(
            m_assets.begin(), m_assets.end(), [&](const auto& asset) { return matches(asset->type(), filter); }));
    }
    Image posterImage() const override
    {
        // The newest item, as a photo roll shows it.
        for (auto asset = m_assets.rbegin(); asset != m_assets.rend(); ++asset) {
            Image image = (*asset)->thumbnail();
            if (!image.isEmpty())
                return image;
        }
        return {};
    }
    std::vector<std::shared_ptr<Asset>> assets(AssetsFilter filter) const override
    {
        std::vector<std::shared_ptr<Asset>> chosen;
        std::copy_if(m_assets.begin(), m_assets.end(), std::back_inserter(chosen),
            [&](const auto& asset) { return matches(asset->type(), filter); });
        return chosen;
    }

private:
    std::string m_name;
    Kind m_kind;
    std::string m_url;
    std::vector<std::shared_ptr<Asset>> m_assets;
};

struct ScannedFolder {
    std::filesystem::path path;
    std::string relative;
    std::vector<std::shared_ptr<FolderAsset>> assets;
};

std::string relativeText(const std::filesystem::path& root, const std::filesystem::path& path)
{
    const std::string& rootText = root.native();
    const std::string& pathText = path.native();
    if (pathText.size() > rootText.size() + 1 && pathText.starts_with(rootText) && pathText[rootText.size()] == '/')
        return pathText.substr(rootText.size() + 1);
    if (pathText == rootText)
        return {};
    return path.lexically_relative(root).generic_string();
}

// Called for each regular file of the walk (links followed) with its folder's place in the walk.
using FileVisitor = std::function<void(
    std::size_t folder, const std::filesystem::path& folderPath, const char* name, const struct stat& status)>;

// Walks the tree once with readdir: the root and every folder below it (hidden ones and their
// contents, and links to folders, left out) and, when onFile is given, every regular file with
// its status. The listing's file types spare a stat of every folder, and of every file where
// nobody asks for them.
std::vector<std::filesystem::path> walkTree(const std::filesystem::path& root, const FileVisitor& onFile = {})
{
    std::vector<std::filesystem::path> folders {root};
    for (std::size_t index = 0; index < folders.size(); ++index) {
        DIR* directory = ::opendir(folders[index].c_str());
        if (directory == nullptr)
            continue;
        const int descriptor = ::dirfd(directory);
        while (const dirent* entry = ::readdir(directory)) {
            if (entry->d_name[0] == '.')
                continue;
            unsigned char type = entry->d_type;
            struct stat status { };
            if (type == DT_UNKNOWN) {
                // File systems that do not fill in the type.
                if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR) {
                std::filesystem::path folder = folders[index] / entry->d_name;
                folders.push_back(std::move(folder));
                continue;
            }
            if (!onFile || (type != DT_REG && type != DT_LNK))
                continue;
            if (::fstatat(descriptor, entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode))
                continue;
            onFile(index, folders[index], entry->d_name, status);
        }
        ::closedir(directory);
    }
    return folders;
}

// Every folder of the tree that is an album.
std::vector<std::filesystem::path> albumFolders(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> folders = walkTree(root);
    folders.erase(folders.begin());
    return folders;
}

// Reads the file's head to tell what it is; a photo must also decode.
void examineContent(const std::string& path, Classified& what)
{
    const Data head = readHead(path);
    if (std::string image = imageExtensionForContent(head); !image.empty()) {
        what.media = imageFileIsReadable(path);
        what.type = AssetType::Photo;
        what.extension = std::move(image);
    } else if (std::string video = videoExtensionForContent(head); !video.empty()) {
        what.media = true;
        what.type = AssetType::Video;
        what.extension = std::move(video);
    }
}

std::string_view fileNameOf(std::string_view path) { return path.substr(path.rfind('/') + 1); }

} // namespace

std::optional<Classified> FolderPhotoLibrary::Shared::classify(
    const std::string& path, const struct stat* given, const KnownMedia* checked)
{
    struct stat status { };
    if (given != nullptr)
        status = *given;
    else if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    {
        const std::lock_guard lock(mutex);
        if (const auto known = classified.find(path); known != classified.end() && known->second.sameFile(status))
            return known->second.media ? std::optional(known->second) : std::nullopt;
    }
    Classified what;
    what.device = status.st_dev;
    what.inode = status.st_ino;
    what.size = std::uint64_t(status.st_size);
    what.seconds = status.st_mtim.tv_sec;
    what.nanoseconds = status.st_mtim.tv_nsec;
    what.thumbnailKey = ThumbnailCache::keyFor(what.device, what.inode, what.size, what.seconds, what.nanoseconds);
    // A thumbnail made before tells what the file is and that it decodes, without opening it.
    const ThumbnailCache::Entry made
        = checked != nullptr ? ThumbnailCache::Entry {} : thumbnails->entry(what.thumbnailKey);
    if (checked != nullptr) {
        what.media = true;
        what.type = checked->type;
        what.extension = checked->extension;
    } else if (made.state == ThumbnailCache::State::Ready || made.state == ThumbnailCache::State::Shared) {
        what.media = true;
        what.type = made.type;
        what.extension = made.extension;
    } else if (made.state != ThumbnailCache::State::Broken) {
        // A file manager made a thumbnail of it, so it decodes: its name is taken at its word
        // until its bytes are read, when its thumbnail is shown or in the background. Reading
        // the head of every file first made a first start over 50,000 photos take seconds.
        if (auto named = mediaForFileName(fileNameOf(path));
            named && what.size > 0 && thumbnails->desktopHasThumbnail(path)) {
            what.media = true;
            what.unchecked = true;
            what.type = named->type;
            what.extension = std::move(named->extension);
        } else {
            examineContent(path, what);
        }
    }
    if (!what.media)
        Log::write("photo library: skipped %s, not a photo or video that can be read", path.c_str());
    const std::lock_guard lock(mutex);
    classified.insert_or_assign(path, what);
    return what.media ? std::optional(what) : std::nullopt;
}

bool FolderPhotoLibrary::Shared::confirm(const std::string& path, AssetType type, const std::string& extension)
{
    Classified what;
    {
        const std::lock_guard lock(mutex);
        const auto known = classified.find(path);
        if (known == classified.end())
            return false;
        what = known->second;
    }
    const bool wasUnchecked = what.unchecked;
    if (wasUnchecked) {
        what.unchecked = false;
        what.media = false;
        examineContent(path, what);
        if (what.media) {
            thumbnails->noteShared(what.thumbnailKey, what.type, what.extension);
        } else {
            Log::write("photo library: skipped %s, not a photo or video that can be read", path.c_str());
            thumbnails->noteBroken(what.thumbnailKey);
        }
        const std::lock_guard lock(mutex);
        // Unless the file changed meanwhile and was listed anew.
        if (const auto known = classified.find(path);
            known != classified.end() && known->second.thumbnailKey == what.thumbnailKey)
            known->second = what;
    }
    const bool holds = what.media && what.type == type && what.extension == extension;
    if (!holds && wasUnchecked && listingChanged)
        listingChanged();
    return holds;
}

void FolderPhotoLibrary::Shared::markBroken(const std::string& path)
{
    const std::lock_guard lock(mutex);
    if (const auto known = classified.find(path); known != classified.end())
        known->second.media = false;
}

namespace {

std::shared_ptr<FolderAsset> makeAsset(const std::shared_ptr<FolderPhotoLibrary::Shared>& shared,
    const std::string& path, const struct stat* status = nullptr, const std::string* relative = nullptr,
    const KnownMedia* known = nullptr)
{
    const auto what = shared->classify(path, status, known);
    if (!what)
        return nullptr;
    const std::string id = hashText(relative != nullptr ? *relative : relativeText(shared->root, path));
    {
        const std::lock_guard lock(shared->mutex);
        shared->pathsById.insert_or_assign(id, path);
    }
    return std::make_shared<FolderAsset>(
        AssetURL::forAsset(id, what->extension), *what, path, shared, shared->thumbnails);
}

std::vector<ScannedFolder> scan(const std::shared_ptr<FolderPhotoLibrary::Shared>& shared)
{
    const std::filesystem::path& root = shared->root;
    std::vector<std::vector<std::shared_ptr<FolderAsset>>> assets;
    // A folder's files come one after the other: its prefixes are made once.
    std::size_t current = std::numeric_limits<std::size_t>::max();
    std::string prefix;
    std::string relativePrefix;
    const auto paths = walkTree(root,
        [&](std::size_t folder, const std::filesystem::path& folderPath, const char* name, const struct stat& status) {
            if (folder != current) {
                current = folder;
                prefix = folderPath.native() + "/";
                const std::string relative = relativeText(root, folderPath);
                relativePrefix = relative.empty() ? std::string() : relative + "/";
                if (assets.size() <= folder)
                    assets.resize(folder + 1);
            }
            const std::string relative = relativePrefix + name;
            if (auto asset = makeAsset(shared, prefix + name, &status, &relative))
                assets[folder].push_back(std::move(asset));
        });
    std::vector<ScannedFolder> folders;
    folders.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        ScannedFolder folder {paths[index], relativeText(root, paths[index]), {}};
        if (index < assets.size())
            folder.assets = std::move(assets[index]);
        std::sort(folder.assets.begin(), folder.assets.end(), [](const auto& left, const auto& right) {
            if (left->date() != right->date())
                return left->date() < right->date();
            return left->fileName() < right->fileName();
        });
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::optional<std::string> pathForURL(const std::shared_ptr<FolderPhotoLibrary::Shared>& shared, const std::string& url)
{
    const auto id = AssetURL::assetId(url);
    if (!id)
        return std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            const std::lock_guard lock(shared->mutex);
            if (const auto found = shared->pathsById.find(*id); found != shared->pathsById.end())
                return found->second;
        }
        if (attempt == 0)
            (void)scan(shared);
    }
    return std::nullopt;
}

// Moves temporary into folder under a new name "<prefix>_NNNN.<extension>", never replacing a file.
Result<std::filesystem::path> publish(FolderPhotoLibrary::Shared& shared, const std::filesystem::path& temporary,
    const std::filesystem::path& folder, std::string_view prefix, const std::string& extension);

// Moves temporary into folder under the name its sender gave it, numbered on a clash, never
// replacing a file; nothing when the name is unusable or every number is taken.
std::optional<Result<std::filesystem::path>> publishAs(FolderPhotoLibrary::Shared& shared,
    const std::filesystem::path& temporary, const std::filesystem::path& folder, const std::string& preferredName,
    AssetType type, const std::string& extension)
{
    const std::string safe = sanitizedFileName(preferredName);
    if (safe.empty())
        return std::nullopt;
    const std::string name = fileNameForContent(safe, type, extension);
    for (unsigned attempt = 1; attempt <= 1000; ++attempt) {
        const std::filesystem::path target = folder / numberedFileName(name, attempt);
        const std::error_code error = shared.files->rename(temporary, target, RenameMode::NewOnly);
        if (!error)
            return Result<std::filesystem::path>(target);
        if (error != std::errc::file_exists)
            return Result<std::filesystem::path>(Error {"cannot store " + target.string() + ": " + error.message()});
    }
    return std::nullopt;
}

Result<std::filesystem::path> publish(FolderPhotoLibrary::Shared& shared, const std::filesystem::path& temporary,
    const std::filesystem::path& folder, std::string_view prefix, const std::string& extension)
{
    unsigned number;
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.nextNumber == 0) {
            std::error_code code;
            shared.nextNumber = 1;
            // Hidden files (among them the one being published) do not count.
            for (std::filesystem::directory_iterator entries(folder, code), end; !code && entries != end;
                 entries.increment(code))
                shared.nextNumber += entries->path().filename().string().front() != '.';
        }
        number = shared.nextNumber;
    }
    for (unsigned attempt = 0; attempt < 100000; ++attempt, ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "%.*s_%04u.%s", int(prefix.size()), prefix.data(), number, extension.c_str());
        const std::filesystem::path target = folder / name;
        const std::error_code error = shared.files->rename(temporary, target, RenameMode::NewOnly);
        if (!error) {
            const std::lock_guard lock(shared.mutex);
            shared.nextNumber = number + 1;
            return target;
        }
        if (error != std::errc::file_exists)
            return Error {"cannot store " + target.string() + ": " + error.message()};
    }
    return Error {"no free file name in " + folder.string()};
}

// Removes a file the library made and no longer needs; a failure only costs space.
void removeLeftover(FolderPhotoLibrary::Shared& shared, const std::filesystem::path& file)
{
    if (const std::error_code error = shared.files->remove(file))
        Log::write("photo library: cannot remove %s: %s", file.c_str(), error.message().c_str());
}

// A hidden name in folder for a file not yet in the library.
std::filesystem::path incomingName(const std::filesystem::path& folder) { return folder / "incoming"; }

bool validAlbumName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.front() != '.' && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos && name.size() <= 255;
}

// Puts the file into folder without copying its bytes where the file system allows.
Status addToFolder(
    FolderPhotoLibrary::Shared& shared, const std::filesystem::path& file, const std::filesystem::path& folder)
{
    struct stat original { };
    if (::stat(file.c_str(), &original) != 0)
        return Error {"cannot read " + file.string() + ": " + errnoText()};
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const std::filesystem::path target
            = folder / (attempt == 0 ? file.filename().string() : stem + "_" + std::to_string(attempt) + extension);
        struct stat existing { };
        if (::stat(target.c_str(), &existing) == 0) {
            if (existing.st_dev == original.st_dev && existing.st_ino == original.st_ino)
                return success(); // already in the album
            continue;
        }
        const std::error_code linked = shared.files->link(file, target);
        if (!linked)
            return success();
        if (linked == std::errc::file_exists)
            continue;
        if (linked != std::errc::cross_device_link && linked != std::errc::operation_not_permitted
            && linked != std::errc::too_many_links && linked != std::errc::operation_not_supported)
            return Error {"cannot add " + file.string() + " to " + folder.string() + ": " + linked.message()};
        // Another file system: the album gets a copy, written whole before it appears.
        auto temporary = copyToTemporaryFile(*shared.files, file, incomingName(folder));
        if (!temporary)
            return Error {temporary.error()};
        const std::error_code renamed = shared.files->rename(*temporary, target, RenameMode::NewOnly);
        if (!renamed)
            return success();
        removeLeftover(shared, *temporary);
        if (renamed != std::errc::file_exists)
            return Error {"cannot add " + file.string() + " to " + folder.string() + ": " + renamed.message()};
    }
    return Error {"no free file name in " + folder.string()};
}

} // namespace

// Watches the root and every album folder; lives on the main thread with Qt's event loop.
// inotify watches are a budget per user that file managers and editors share: the library takes
// at most a quarter of it, and polls the modification time of the folders beyond that (or of
// those the kernel refuses to watch) instead.
struct FolderPhotoLibrary::Watch {
    QFileSystemWatcher watcher;
    std::set<std::string> watched;
    std::map<std::string, struct timespec> polled;
    std::size_t limit = 0;
    double pollSeconds = 2.0;
    Timer pollTimer;
    Timer refreshTimer;
};

namespace {

// One notification for a burst: a copy of many files, or our save and the watch seeing it.
// Main thread only.
void scheduleChangeNotification(
    RunLoop& loop, NotificationCenter& center, const std::shared_ptr<FolderPhotoLibrary::Shared>& shared)
{
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->notificationPending)
            return;
        shared->notificationPending = true;
    }
    loop.postAfter(changeCoalescingSeconds, [weak = std::weak_ptr(shared), &center] {
        const auto alive = weak.lock();
        if (!alive)
            return;
        {
            const std::lock_guard lock(alive->mutex);
            alive->notificationPending = false;
        }
        center.post(ALAssetsLibraryChangedNotification);
    });
}

std::size_t watchBudget()
{
    // The kernel's default is 8192 on small machines; newer kernels scale it with memory.
    std::size_t budget = 8192;
    if (std::FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "r")) {
        unsigned long value = 0;
        if (std::fscanf(file, "%lu", &value) == 1 && value > 0)
            budget = value;
        std::fclose(file);
    }
    return std::max<std::size_t>(1, budget / 4);
}

struct timespec modificationTime(const std::string& folder)
{
    struct stat status { };
    if (::stat(folder.c_str(), &status) != 0)
        return {};
    return status.st_mtim;
}

} // namespace

FolderPhotoLibrary::FolderPhotoLibrary(RunLoop& loop, Options options, NotificationCenter& center, FileSystem& files)
    : m_loop(loop)
    , m_center(center)
    , m_shared(std::make_shared<Shared>())
    , m_work(std::make_unique<WorkQueue>("photo-thumbnails"))
    , m_store(std::make_unique<WorkQueue>("photo-store"))
{
    if (options.root.empty())
        options.root = Paths::pictures();
    if (options.thumbnailFolder.empty())
        options.thumbnailFolder = Paths::thumbnails();
    std::error_code ignored;
    std::filesystem::create_directories(options.root, ignored);
    m_shared->root = std::filesystem::absolute(options.root).lexically_normal();
    m_shared->thumbnails = std::make_shared<ThumbnailCache>(options.thumbnailFolder,
        options.desktopThumbnailFolder.empty()
            ? nullptr
            : std::make_shared<const DesktopThumbnailCache>(options.desktopThumbnailFolder));
    m_shared->files = &files;
    m_shared->prepareThumbnails = options.prepareThumbnails;
    // Called from the threads that read files; neither the library nor its state is held.
    m_shared->listingChanged = [&loop, &center, weak = std::weak_ptr(m_shared)] {
        loop.post([&loop, &center, weak] {
            if (const auto shared = weak.lock())
                orbisend::scheduleChangeNotification(loop, center, shared);
        });
    };

    m_watchLimit = options.watchLimit > 0 ? options.watchLimit : watchBudget();
    m_pollSeconds = options.pollSeconds;
    if (options.watchForChanges && QCoreApplication::instance() != nullptr) {
        // The watch belongs to the main thread, where Qt delivers its events.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            startWatching();
        } else {
            m_loop.post([this, weak = std::weak_ptr(m_shared)] {
                if (weak.lock())
                    startWatching();
            });
        }
    }
}

void FolderPhotoLibrary::startWatching()
{
    m_watch = std::make_unique<Watch>();
    m_watch->limit = m_watchLimit;
    m_watch->pollSeconds = m_pollSeconds;
    refreshWatch();
    QObject::connect(&m_watch->watcher, &QFileSystemWatcher::directoryChanged, &m_watch->watcher,
        [this](const QString&) { folderChanged(); });
}

void FolderPhotoLibrary::folderChanged()
{
    scheduleChangeNotification();
    // One walk of the tree for a burst of changes: a copy of a thousand photos is one.
    if (m_watch->refreshTimer.isValid())
        return;
    m_watch->refreshTimer = Timer::once(m_loop, changeCoalescingSeconds, [this] {
        m_watch->refreshTimer.invalidate();
        refreshWatch();
    });
}

void FolderPhotoLibrary::refreshWatch()
{
    Watch& watch = *m_watch;
    std::set<std::string> folders {m_shared->root.native()};
    for (const auto& folder : albumFolders(m_shared->root))
        folders.insert(folder.native());
    QStringList gone;
    for (auto at = watch.watched.begin(); at != watch.watched.end();) {
        if (folders.contains(*at)) {
            ++at;
            continue;
        }
        gone.push_back(QString::fromStdString(*at));
        at = watch.watched.erase(at);
    }
    if (!gone.isEmpty())
        watch.watcher.removePaths(gone);
    std::erase_if(watch.polled, [&](const auto& entry) { return !folders.contains(entry.first); });

    QStringList added;
    std::size_t overBudget = 0;
    for (const std::string& folder : folders) {
        if (watch.watched.contains(folder) || watch.polled.contains(folder))
            continue;
        if (watch.watched.size() + std::size_t(added.size()) < watch.limit) {
            added.push_back(QString::fromStdString(folder));
        } else {
            watch.polled.emplace(folder, modificationTime(folder));
            ++overBudget;
        }
    }
    QStringList refused;
    if (!added.isEmpty())
        refused = watch.watcher.addPaths(added);
    for (const QString& folder : added) {
        if (!refused.contains(folder))
            watch.watched.insert(folder.toStdString());
    }
    for (const QString& folder : refused)
        watch.polled.emplace(folder.toStdString(), modificationTime(folder.toStdString()));
    if (overBudget > 0 || !refused.isEmpty()) {
        Log::write("photo library: polling %zu folders every %g s (%zu beyond the %zu watches it may use, %zu refused "
                   "a watch%s%s)",
            overBudget + std::size_t(refused.size()), watch.pollSeconds, overBudget, watch.limit,
            std::size_t(refused.size()), refused.isEmpty() ? "" : ", first ",
            refused.isEmpty() ? "" : refused.front().toStdString().c_str());
    }
    if (watch.polled.empty()) {
        watch.pollTimer.invalidate();
    } else if (!watch.pollTimer.isValid()) {
        watch.pollTimer = Timer::repeating(m_loop, watch.pollSeconds, [this] { pollFolders(); });
    }
}

void FolderPhotoLibrary::pollFolders()
{
    bool changed = false;
    for (auto& [folder, seen] : m_watch->polled) {
        const struct timespec now = modificationTime(folder);
        if (now.tv_sec != seen.tv_sec || now.tv_nsec != seen.tv_nsec) {
            seen = now;
            changed = true;
        }
    }
    if (changed)
        folderChanged();
}

FolderPhotoLibrary::~FolderPhotoLibrary() = default;

const std::filesystem::path& FolderPhotoLibrary::root() const { return m_shared->root; }

void FolderPhotoLibrary::waitForBackgroundWork()
{
    m_store->waitUntilIdle();
    m_work->waitUntilIdle();
}

void FolderPhotoLibrary::scheduleChangeNotification()
{
    orbisend::scheduleChangeNotification(m_loop, m_center, m_shared);
}

Status FolderPhotoLibrary::accessStatus() const
{
    // A folder the user may not list is a refusal; a missing one is an empty library.
    const std::string& root = m_shared->root.native();
    if (::access(root.c_str(), F_OK) == 0 && ::access(root.c_str(), R_OK | X_OK) != 0)
        return Error {"Access to the photo library was refused (" + root + ")."};
    return success();
}

std::vector<std::shared_ptr<AssetsGroup>> FolderPhotoLibrary::groups() const
{
    auto folders = scan(m_shared);
    std::sort(folders.begin() + 1, folders.end(), [](const ScannedFolder& left, const ScannedFolder& right) {
        const std::string leftName = left.path.filename().string();
        const std::string rightName = right.path.filename().string();
        return leftName != rightName ? leftName < rightName : left.relative < right.relative;
    });

    std::vector<std::shared_ptr<AssetsGroup>> groups;
    std::vector<std::shared_ptr<FolderAsset>> needWork;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        auto& folder = folders[index];
        std::vector<std::shared_ptr<Asset>> assets(folder.assets.begin(), folder.assets.end());
        for (const auto& asset : folder.assets) {
            if (asset->unchecked()
                || (m_shared->prepareThumbnails
                    && m_shared->thumbnails->state(asset->thumbnailKey()) == ThumbnailCache::State::Missing))
                needWork.push_back(asset);
        }
        groups.push_back(
            std::make_shared<FolderGroup>(index == 0 ? std::string("Saved Photos") : folder.path.filename().string(),
                index == 0 ? AssetsGroup::Kind::SavedPhotos : AssetsGroup::Kind::Album,
                AssetURL::forGroup(hashText(folder.relative)), std::move(assets)));
    }

    // The grid asks for thumbnails in group order; making the missing ones ahead of it keeps
    // scrolling smooth without slowing the enumeration down. Files listed on their names are
    // read here too, so that one that is no photo leaves the list soon. In batches: a task and
    // a wake-up of the queue's thread per file cost a tenth of a first start over 50,000.
    constexpr std::size_t batchSize = 256;
    std::vector<std::shared_ptr<FolderAsset>> batch;
    const auto queue = [&] {
        m_work->async([batch = std::move(batch), weak = std::weak_ptr(m_shared)] {
            for (const auto& asset : batch) {
                const auto shared = weak.lock();
                if (!shared)
                    return;
                if (asset->kindHolds() && shared->prepareThumbnails)
                    asset->prepareThumbnail();
            }
        });
        batch.clear();
    };
    {
        const std::lock_guard lock(m_shared->mutex);
        std::erase_if(needWork,
            [&](const auto& asset) { return !m_shared->thumbnailsQueued.insert(asset->thumbnailKey()).second; });
    }
    for (auto& asset : needWork) {
        batch.push_back(std::move(asset));
        if (batch.size() == batchSize)
            queue();
    }
    if (!batch.empty())
        queue();
    return groups;
}

void FolderPhotoLibrary::assetForURL(const std::string& url, AssetResult result, Failure failure)
{
    std::shared_ptr<Asset> asset;
    if (const auto path = pathForURL(m_shared, url))
        asset = makeAsset(m_shared, *path);
    answerLookup(m_loop, std::move(asset), url, std::move(result), std::move(failure));
}

std::string FolderPhotoLibrary::filePathForURL(const std::string& url) const
{
    return pathForURL(m_shared, url).value_or("");
}

void FolderPhotoLibrary::writeImageDataToSavedPhotosAlbum(
    std::span<const std::uint8_t> bytes, SaveCompletion completion)
{
    auto store = [&]() -> Result<std::string> {
        const std::string extension
            = imageExtensionForContent(bytes.first(std::min(bytes.size(), mediaContentHeadLength)));
        if (extension.empty() || !imageDataIsReadable(bytes))
            return Error {"the data is not an image"};
        // The received bytes go in as they are: EXIF, colour profile and quality stay. Flushed
        // once named (see reportSave).
        auto temporary = writeTemporaryFile(*m_shared->files, incomingName(m_shared->root), bytes, FlushTiming::Later);
        if (!temporary)
            return Error {temporary.error()};
        Result<std::string> stored = nameInLibrary(*temporary, AssetType::Photo, extension, Flush::Each);
        if (!stored)
            removeLeftover(*m_shared, *temporary);
        return stored;
    };
    reportSave(store(), "an image", std::move(completion));
}

Result<std::string> FolderPhotoLibrary::checkedExtension(const std::string& path, AssetType type) const
{
    if (type == AssetType::Photo) {
        // A JPEG's head read once says both what it is and that a decoder takes it.
        if (const std::optional<JpegFileHead> head = JpegFileHead::read(path); head && head->header().decodable) {
            std::string extension = imageExtensionForContent(head->bytes());
            if (!extension.empty())
                return extension;
        }
        std::string extension = imageExtensionForContent(readHead(path));
        if (extension.empty() || !imageFileIsReadable(path))
            return Error {"the file is not an image: " + path};
        return extension;
    }
    std::string extension = videoExtensionForContent(readHead(path));
    if (extension.empty())
        return Error {"not a video the library plays: " + path};
    return extension;
}

void FolderPhotoLibrary::writeImageAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion)
{
    const Result<std::string> extension = checkedExtension(path, AssetType::Photo);
    Result<std::string> outcome = extension ? moveIn(path, AssetType::Photo, *extension, Flush::Each) : extension;
    reportSave(std::move(outcome), "an image", std::move(completion));
}

void FolderPhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion)
{
    const Result<std::string> extension = checkedExtension(path, AssetType::Video);
    Result<std::string> outcome = extension ? moveIn(path, AssetType::Video, *extension, Flush::Each) : extension;
    reportSave(std::move(outcome), "a video", std::move(completion));
}

void FolderPhotoLibrary::writeMediaAtPathsToSavedPhotosAlbum(
    std::vector<IncomingMedia> files, BatchCompletion completion)
{
    // The batch's flushes are most of the cost of many small files: they run on a queue of their
    // own while the caller goes on receiving, and the answer comes back on the loop once the batch
    // is durable. One serial queue keeps the files in the order asked, also across batches; it is
    // joined before the rest of the library goes, so a batch never outlives what it uses.
    m_store->async([this, files = std::move(files), completion = std::move(completion)]() mutable {
        std::vector<Result<std::string>> outcomes = storeBatch(files);
        m_loop.post([completion = std::move(completion), outcomes = std::move(outcomes)]() mutable {
            completion(std::move(outcomes));
        });
    });
}

// On the store queue.
std::vector<Result<std::string>> FolderPhotoLibrary::storeBatch(const std::vector<IncomingMedia>& files)
{
    // Two flushes for the batch instead of two per file: every file's bytes before any takes its
    // name, so a crash leaves no named file without its bytes; then the names.
    std::vector<Result<std::string>> outcomes;
    outcomes.reserve(files.size());
    std::error_code flushed;
    if (!files.empty())
        flushed = m_shared->files->syncFileSystemOf(files.front().path);
    // The folder's status once for the batch, not once per file.
    struct stat rootStatus { };
    const std::optional<std::uint64_t> rootDevice = ::stat(m_shared->root.c_str(), &rootStatus) == 0
        ? std::optional<std::uint64_t>(rootStatus.st_dev)
        : std::nullopt;
    bool storedAny = false;
    for (const IncomingMedia& file : files) {
        Result<std::string> outcome = flushed ? Error {"cannot flush " + file.path + ": " + flushed.message()}
                                              : checkedExtension(file.path, file.type);
        if (outcome)
            outcome = moveIn(file.path, file.type, *outcome, Flush::ByBatch, file.preferredName, rootDevice);
        if (!outcome)
            Log::write("photo library: could not save %s: %s", file.path.c_str(), outcome.error().c_str());
        storedAny = storedAny || outcome.ok();
        outcomes.push_back(std::move(outcome));
    }
    if (storedAny) {
        // The names, as a single save flushes them. Names that may not survive a crash are not
        // stored as far as the caller knows: it must not tell anyone otherwise.
        if (const std::error_code error = m_shared->files->sync(m_shared->root)) {
            Log::write("photo library: cannot flush %s: %s", m_shared->root.c_str(), error.message().c_str());
            for (Result<std::string>& outcome : outcomes) {
                if (outcome)
                    outcome = Error {"cannot flush " + m_shared->root.string() + ": " + error.message()};
            }
        }
        m_shared->listingChanged();
    }
    return outcomes;
}

// Gives a checked file its name in the library, by rename where it can.
Result<std::string> FolderPhotoLibrary::moveIn(const std::string& path, AssetType type, const std::string& extension,
    Flush flush, const std::string& preferredName, std::optional<std::uint64_t> rootDevice)
{
    const std::filesystem::path source = path;
    struct stat sourceStatus { };
    struct stat rootStatus { };
    if (::stat(source.c_str(), &sourceStatus) != 0 || (!rootDevice && ::stat(m_shared->root.c_str(), &rootStatus) != 0))
        return Error {"cannot read " + path + ": " + errnoText()};
    if (sourceStatus.st_dev == rootDevice.value_or(rootStatus.st_dev))
        return nameInLibrary(source, type, extension, flush, preferredName);
    // Another file system: copy whole under a hidden name, then let the original go. The batch's
    // flush was of the original's file system, so the copy flushes on its own.
    auto temporary = copyToTemporaryFile(*m_shared->files, source, incomingName(m_shared->root));
    if (!temporary)
        return Error {temporary.error()};
    Result<std::string> stored = nameInLibrary(*temporary, type, extension, Flush::Each, preferredName);
    removeLeftover(*m_shared, stored ? source : *temporary);
    return stored;
}

// Renames a checked file of the library's folder to its library name; answers its URL.
Result<std::string> FolderPhotoLibrary::nameInLibrary(const std::filesystem::path& file, AssetType type,
    const std::string& extension, Flush flush, const std::string& preferredName)
{
    // Saved means on the disk, the bytes and the name: a peer is told "stored" on this answer. The
    // bytes are flushed before the file takes its name, so a failure leaves nothing in the
    // library; most of a large file was written back while it arrived (see PosixOutputFile).
    if (flush == Flush::Each) {
        if (const std::error_code error = m_shared->files->sync(file))
            return Error {"cannot flush " + file.string() + ": " + error.message()};
    }
    std::optional<Result<std::filesystem::path>> named;
    if (!preferredName.empty())
        named = publishAs(*m_shared, file, m_shared->root, preferredName, type, extension);
    auto stored = named ? std::move(*named)
                        : publish(*m_shared, file, m_shared->root, type == AssetType::Photo ? "IMG" : "VID", extension);
    if (!stored)
        return Error {stored.error()};
    // The name: on the journalling file systems of Linux this rides on the commit just made.
    if (flush == Flush::Each) {
        if (const std::error_code error = m_shared->files->sync(m_shared->root))
            Log::write("photo library: cannot flush %s: %s", m_shared->root.c_str(), error.message().c_str());
    }
    const KnownMedia checked {type, extension};
    auto asset = makeAsset(m_shared, stored->native(), nullptr, nullptr, &checked);
    return asset ? Result<std::string>(asset->url()) : Error {"the stored file cannot be read back"};
}

void FolderPhotoLibrary::reportSave(Result<std::string> outcome, const char* what, SaveCompletion completion)
{
    if (!outcome)
        Log::write("photo library: could not save %s: %s", what, outcome.error().c_str());
    else
        scheduleChangeNotification();
    m_loop.post([completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); });
}

bool FolderPhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) const
{
    return !videoExtensionForContent(readHead(path)).empty();
}

void FolderPhotoLibrary::addAssetURL(
    const std::string& assetURL, const std::string& toAlbum, std::function<void(const Status&)> completion)
{
    std::vector<Status> outcomes;
    const auto path = pathForURL(m_shared, assetURL);
    if (!validAlbumName(toAlbum)) {
        outcomes.push_back(Error {"not a usable album name: " + toAlbum});
    } else if (!path || !makeAsset(m_shared, *path)) {
        outcomes.push_back(Error {"no asset for " + assetURL});
    } else {
        std::vector<std::filesystem::path> albums;
        for (auto& folder : albumFolders(m_shared->root)) {
            if (folder.filename().string() == toAlbum)
                albums.push_back(std::move(folder));
        }
        std::sort(albums.begin(), albums.end());
        if (albums.empty()) {
            const std::filesystem::path created = m_shared->root / toAlbum;
            std::error_code code;
            std::filesystem::create_directory(created, code);
            if (code)
                outcomes.push_back(Error {"cannot create the album " + toAlbum + ": " + code.message()});
            else
                albums.push_back(created);
        }
        for (const auto& album : albums)
            outcomes.push_back(addToFolder(*m_shared, *path, album));
    }
    for (const Status& outcome : outcomes) {
        if (!outcome)
            Log::write("photo library: could not add to the album %s: %s", toAlbum.c_str(), outcome.error().c_str());
    }
    if (std::any_of(outcomes.begin(), outcomes.end(), [](const Status& outcome) { return outcome.ok(); }))
        scheduleChangeNotification();
    m_loop.post([outcomes = std::move(outcomes), completion = std::move(completion)] {
        for (const Status& outcome : outcomes) {
            if (completion)
                completion(outcome);
        }
    });
}

} // namespace orbisend

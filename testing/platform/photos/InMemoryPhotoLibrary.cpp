/*
 * Holds a photo library for tests entirely in memory. A shared State, guarded by one mutex, owns
 * the saved assets, an id-to-asset map and the albums, and each method locks it only while it
 * reads or changes them. Assets are MemoryAsset objects that either keep their bytes or compute
 * each byte from its offset through a ByteGenerator; insert gives each one an id and a URL and
 * files it in saved photos. groups() copies the saved list and each album into MemoryGroup
 * snapshots ordered by date, then by name. Save methods post their completions and a coalesced
 * change notification on the run loop, and posted work that touches State holds only a weak
 * reference to it.
 */
#include "testing/platform/photos/InMemoryPhotoLibrary.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "foundation/Files.h"
#include "platform/media/MediaContent.h"
#include "platform/photos/AssetURL.h"
#include "platform/photos/MediaFileName.h"

namespace orbisend {

namespace {

// Side in pixels of every square thumbnail, whether decoded or placeholder.
constexpr int thumbnailSide = 150;

// What synthetic assets and undecodable ones show: a plain grey square.
Image placeholderThumbnail()
{
    Image image;
    image.width = thumbnailSide;
    image.height = thumbnailSide;
    // Four bytes per pixel, every channel 0x80; with a side of 150 the buffer is 150 * 150 * 4 =
    // 90000 bytes.
    image.rgba.assign(std::size_t(thumbnailSide) * thumbnailSide * 4, 0x80);
    // Every fourth byte from index 3 is alpha, so the grey square is made fully opaque.
    for (std::size_t alpha = 3; alpha < image.rgba.size(); alpha += 4)
        image.rgba[alpha] = 0xFF;
    return image;
}

// Reads at most mediaContentHeadLength bytes from the start of the file for content sniffing; a
// missing or short file gives a shorter or empty buffer, not an error.
Data readHead(const std::string& path)
{
    Data head(mediaContentHeadLength);
    std::ifstream stream(path, std::ios::binary);
    stream.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // gcount is the number of bytes the read really got, so the buffer is cut to that; the max
    // keeps a negative count from becoming a huge size.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, stream.gcount())));
    return head;
}

} // namespace

// Content comes from m_bytes when it is set and otherwise from m_generator; size() reports m_size,
// which for a synthetic asset is backed by no storage.
class InMemoryPhotoLibrary::MemoryAsset final : public Asset {
public:
    MemoryAsset(AssetType type, std::string fileName, double date, std::shared_ptr<const Data> bytes,
        std::uint64_t size, ByteGenerator generator)
        : m_type(type)
        , m_fileName(std::move(fileName))
        , m_date(date)
        , m_bytes(std::move(bytes))
        , m_size(size)
        , m_generator(std::move(generator))
    { }

    // Called by insert once the id is chosen; until then url() is empty.
    void setURL(std::string url) { m_url = std::move(url); }
    const std::shared_ptr<const Data>& storedBytes() const { return m_bytes; }

    const std::string& url() const override { return m_url; }
    AssetType type() const override { return m_type; }
    const std::string& fileName() const override { return m_fileName; }
    std::uint64_t size() const override { return m_size; }
    double date() const override { return m_date; }
    // The asset has no file on disk, so the path is empty.
    std::string filePath() const override { return {}; }

    // Copies up to buffer.size() bytes from fromOffset, clamped to the asset's end, and returns
    // the count; reading at or past the end returns 0. Example: size 10, offset 8, buffer of 4
    // gives a count of 2.
    Result<std::size_t> getBytes(std::span<std::uint8_t> buffer, std::uint64_t fromOffset) const override
    {
        if (fromOffset >= m_size)
            return std::size_t {0};
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_size - fromOffset));
        if (m_bytes) {
            // addPhoto and addVideo set m_size to the stored data's size, so the clamp keeps this
            // copy inside the data.
            std::copy_n(m_bytes->begin() + static_cast<std::ptrdiff_t>(fromOffset), count, buffer.begin());
        } else {
            // Each byte is computed from its absolute offset, so any window of a synthetic asset,
            // even above 4 GiB, reads the same every time.
            for (std::size_t index = 0; index < count; ++index)
                buffer[index] = m_generator(fromOffset + index);
        }
        return count;
    }

    // Only a photo with stored bytes that decode gets a real thumbnail; videos, synthetic assets
    // and undecodable data get the grey placeholder.
    Image thumbnail() const override
    {
        if (m_type == AssetType::Photo && m_bytes) {
            if (auto decoded = decodeImage(*m_bytes))
                return squareThumbnail(*decoded, thumbnailSide);
        }
        return placeholderThumbnail();
    }

    // Same choice as thumbnail, but it returns the whole decoded image, and an empty Image where
    // thumbnail would use the placeholder.
    Image fullScreenImage() const override
    {
        if (m_type == AssetType::Photo && m_bytes) {
            if (auto decoded = decodeImage(*m_bytes))
                return std::move(*decoded);
        }
        return {};
    }

private:
    std::string m_url;
    AssetType m_type;
    std::string m_fileName;
    double m_date;
    std::shared_ptr<const Data> m_bytes;
    std::uint64_t m_size;
    ByteGenerator m_generator;
};

namespace {

// All accepts any asset; Photos and Videos accept only assets of that type.
bool matches(const Asset& asset, AssetsFilter filter)
{
    return filter == AssetsFilter::All || (filter == AssetsFilter::Photos && asset.type() == AssetType::Photo)
        || (filter == AssetsFilter::Videos && asset.type() == AssetType::Video);
}

// A snapshot of a group at the time groups() was called.
class MemoryGroup final : public AssetsGroup {
public:
    // The assets are the list held when groups() ran; they are ordered by date ascending, then by
    // file name, and the stable sort keeps insertion order where both are equal.
    MemoryGroup(std::string name, Kind kind, std::string id, std::vector<std::shared_ptr<Asset>> assets)
        : m_name(std::move(name))
        , m_kind(kind)
        , m_url(AssetURL::forGroup(id))
        , m_assets(std::move(assets))
    {
        std::stable_sort(m_assets.begin(), m_assets.end(), [](const auto& left, const auto& right) {
            if (left->date() != right->date())
                return left->date() < right->date();
            return left->fileName() < right->fileName();
        });
    }

    const std::string& name() const override { return m_name; }
    Kind kind() const override { return m_kind; }
    const std::string& url() const override { return m_url; }
    std::size_t numberOfAssets(AssetsFilter filter) const override
    {
        return static_cast<std::size_t>(std::count_if(
            m_assets.begin(), m_assets.end(), [&](const auto& asset) { return matches(*asset, filter); }));
    }
    // The first asset after the sort gives the poster; an empty group gives an empty Image.
    Image posterImage() const override { return m_assets.empty() ? Image {} : m_assets.front()->thumbnail(); }
    // Returns the filtered assets in the group's order; the pointers share the library's asset
    // objects, so an asset removed later stays alive through this group.
    std::vector<std::shared_ptr<Asset>> assets(AssetsFilter filter) const override
    {
        std::vector<std::shared_ptr<Asset>> chosen;
        std::copy_if(m_assets.begin(), m_assets.end(), std::back_inserter(chosen),
            [&](const auto& asset) { return matches(*asset, filter); });
        return chosen;
    }

private:
    std::string m_name;
    Kind m_kind;
    std::string m_url;
    std::vector<std::shared_ptr<Asset>> m_assets;
};

} // namespace

// Everything the library changes, shared with posted callbacks; its fields are read and written
// under mutex.
struct InMemoryPhotoLibrary::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Asset>> saved;
    std::map<std::string, std::shared_ptr<MemoryAsset>, std::less<>> byId;
    std::vector<Album> albums;
    std::optional<std::string> saveFailure;
    std::optional<std::string> accessRefused;
    // One counter numbers both asset ids and album ids, so no id repeats across the two.
    std::uint64_t nextId = 1;
    // Numbers the fallback IMG_ names and counts up across saves.
    std::uint64_t nextFileNumber = 1;
    // The sender's name for the file being saved by writeMediaAtPathsToSavedPhotosAlbum.
    std::string preferredName;
    // True from a changed() call until its posted callback runs; changes made in between post
    // nothing more.
    bool notificationPending = false;
    // Counts the notifications actually delivered, for tests to inspect.
    std::size_t notificationCount = 0;

    // As the folder library names a saved file; under the lock.
    std::string nameForSaved(AssetType type, const std::string& extension)
    {
        // When the sender's name survives sanitising, the first numbered variant not yet used by a
        // saved asset wins, trying attempts 1 to 1000; otherwise, or when all 1000 are taken, the
        // name is IMG_ plus the next file number, e.g. IMG_1.JPG and then IMG_2.MOV.
        const std::string safe = sanitizedFileName(preferredName);
        if (!safe.empty()) {
            const std::string name = fileNameForContent(safe, type, extension);
            for (unsigned attempt = 1; attempt <= 1000; ++attempt) {
                std::string numbered = numberedFileName(name, attempt);
                if (std::none_of(saved.begin(), saved.end(),
                        [&](const std::shared_ptr<Asset>& asset) { return asset->fileName() == numbered; }))
                    return numbered;
            }
        }
        return "IMG_" + std::to_string(nextFileNumber++) + "." + extension;
    }

    // Turns an asset URL into its id and looks that up; a URL without an id or with an unknown one
    // gives null. The caller must hold the lock.
    std::shared_ptr<MemoryAsset> find(const std::string& url) const
    {
        const auto id = AssetURL::assetId(url);
        if (!id)
            return nullptr;
        const auto found = byId.find(*id);
        return found == byId.end() ? nullptr : found->second;
    }
};

InMemoryPhotoLibrary::InMemoryPhotoLibrary(RunLoop& loop, NotificationCenter& center)
    : m_loop(loop)
    , m_center(center)
    , m_state(std::make_shared<State>())
{ }

InMemoryPhotoLibrary::~InMemoryPhotoLibrary() = default;

// Deterministic in the offset alone, so a test can recompute any byte it reads back.
std::uint8_t InMemoryPhotoLibrary::syntheticByte(std::uint64_t offset)
{
    // Mixes in the high bits so that the same low offset above and below 4 GiB differs.
    std::uint64_t mixed = offset * 0x9E3779B97F4A7C15ULL;
    // Folds the upper bits of the product down into the low byte that is returned.
    mixed ^= mixed >> 29;
    return static_cast<std::uint8_t>(mixed ^ (offset >> 32));
}

// Drops every reference the library holds, in the saved list, each album and the id map; pointers
// already handed out through groups() or assetForURL keep the object alive.
bool InMemoryPhotoLibrary::removeAsset(const std::string& url)
{
    const std::lock_guard lock(m_state->mutex);
    const std::shared_ptr<MemoryAsset> asset = m_state->find(url);
    if (!asset)
        return false;
    // Compares pointers, so only this exact asset object goes, never another one with the same
    // name.
    const auto same = [&](const std::shared_ptr<Asset>& held) { return held == asset; };
    std::erase_if(m_state->saved, same);
    for (Album& album : m_state->albums)
        std::erase_if(album.assets, same);
    // The map is searched by value because the id is not kept apart from the URL.
    std::erase_if(m_state->byId, [&](const auto& entry) { return entry.second == asset; });
    return true;
}

// Gives the asset a fresh id, takes the URL extension from the file name (upper-cased, JPG when
// there is no dot) and files the asset in the id map and at the end of saved photos. Example:
// clip.mov with nextId 3 gives an id ending in 1000000000003 and the extension MOV.
std::string InMemoryPhotoLibrary::insert(std::shared_ptr<MemoryAsset> asset)
{
    const std::lock_guard lock(m_state->mutex);
    const std::string id = "00000000-0000-0000-0000-" + std::to_string(1000000000000ULL + m_state->nextId++);
    const std::string name = asset->fileName();
    const std::size_t dot = name.rfind('.');
    // The part after the last dot is used, so archive.tar.gz gives gz.
    std::string extension = dot == std::string::npos ? "JPG" : name.substr(dot + 1);
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::toupper(c); });
    asset->setURL(AssetURL::forAsset(id, extension));
    m_state->byId.emplace(id, asset);
    m_state->saved.push_back(asset);
    return asset->url();
}

std::string InMemoryPhotoLibrary::addPhoto(Data bytes, std::string fileName, double date)
{
    // The size is read from the stored data, so getBytes never copies beyond it; no generator is
    // passed.
    auto stored = std::make_shared<const Data>(std::move(bytes));
    const std::uint64_t size = stored->size();
    return insert(
        std::make_shared<MemoryAsset>(AssetType::Photo, std::move(fileName), date, std::move(stored), size, nullptr));
}

std::string InMemoryPhotoLibrary::addVideo(Data bytes, std::string fileName, double date)
{
    auto stored = std::make_shared<const Data>(std::move(bytes));
    const std::uint64_t size = stored->size();
    return insert(
        std::make_shared<MemoryAsset>(AssetType::Video, std::move(fileName), date, std::move(stored), size, nullptr));
}

// The date is fixed at 0 and no bytes are stored, so size may be anything a uint64 holds.
std::string InMemoryPhotoLibrary::addSyntheticAsset(
    AssetType type, std::uint64_t size, std::string fileName, ByteGenerator bytes)
{
    // An empty generator falls back to syntheticByte.
    if (!bytes)
        bytes = syntheticByte;
    return insert(std::make_shared<MemoryAsset>(type, std::move(fileName), 0.0, nullptr, size, std::move(bytes)));
}

// Albums are addressed by their index in the order added; the id comes from the shared counter,
// e.g. album-4.
std::size_t InMemoryPhotoLibrary::addAlbum(std::string name)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->albums.push_back({std::move(name), "album-" + std::to_string(m_state->nextId++), {}});
    return m_state->albums.size() - 1;
}

void InMemoryPhotoLibrary::addToAlbum(std::size_t album, const std::string& assetURL)
{
    const std::lock_guard lock(m_state->mutex);
    // An unknown URL or an index out of range is ignored; here the same asset can go into an album
    // more than once, unlike in addAssetURL.
    if (auto asset = m_state->find(assetURL); asset && album < m_state->albums.size())
        m_state->albums[album].assets.push_back(asset);
}

void InMemoryPhotoLibrary::setAccessRefused(std::optional<std::string> error)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->accessRefused = std::move(error);
}

Status InMemoryPhotoLibrary::accessStatus() const
{
    const std::lock_guard lock(m_state->mutex);
    // A set refusal message is reported as an Error; otherwise the status is success.
    if (m_state->accessRefused)
        return Error {*m_state->accessRefused};
    return success();
}

void InMemoryPhotoLibrary::setSaveFailure(std::optional<std::string> error)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->saveFailure = std::move(error);
}

std::optional<Data> InMemoryPhotoLibrary::bytesForURL(const std::string& url) const
{
    std::shared_ptr<MemoryAsset> asset;
    {
        // The lock covers only the lookup, so generating a large synthetic buffer below does not
        // hold it.
        const std::lock_guard lock(m_state->mutex);
        asset = m_state->find(url);
    }
    if (!asset)
        return std::nullopt;
    // A stored asset returns a copy of its data.
    if (asset->storedBytes())
        return *asset->storedBytes();
    // A synthetic asset is generated from offset 0 and capped at 64 MiB (64 << 20 bytes), so a 5
    // GiB asset gives only its first 64 MiB.
    Data bytes(static_cast<std::size_t>(std::min<std::uint64_t>(asset->size(), 64u << 20)));
    (void)asset->getBytes(bytes, 0);
    return bytes;
}

std::vector<std::string> InMemoryPhotoLibrary::savedPhotoURLs() const
{
    const std::lock_guard lock(m_state->mutex);
    std::vector<std::string> urls;
    for (const auto& asset : m_state->saved)
        urls.push_back(asset->url());
    return urls;
}

std::vector<std::string> InMemoryPhotoLibrary::albumNames() const
{
    const std::lock_guard lock(m_state->mutex);
    std::vector<std::string> names;
    for (const auto& album : m_state->albums)
        names.push_back(album.name);
    return names;
}

std::vector<std::string> InMemoryPhotoLibrary::albumAssetURLs(std::size_t album) const
{
    const std::lock_guard lock(m_state->mutex);
    std::vector<std::string> urls;
    if (album < m_state->albums.size()) {
        for (const auto& asset : m_state->albums[album].assets)
            urls.push_back(asset->url());
    }
    return urls;
}

std::size_t InMemoryPhotoLibrary::changeNotificationCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->notificationCount;
}

std::vector<std::shared_ptr<AssetsGroup>> InMemoryPhotoLibrary::groups() const
{
    const std::lock_guard lock(m_state->mutex);
    std::vector<std::shared_ptr<AssetsGroup>> groups;
    // While access is refused there are no groups at all.
    if (m_state->accessRefused)
        return groups;
    groups.push_back(
        std::make_shared<MemoryGroup>("Saved Photos", AssetsGroup::Kind::SavedPhotos, "saved", m_state->saved));
    // Pointers are sorted, so the stored album order, which addToAlbum and albumAssetURLs index,
    // stays as it is.
    std::vector<const Album*> albums;
    for (const auto& album : m_state->albums)
        albums.push_back(&album);
    // Saved Photos comes first, then the albums by name; the stable sort keeps equally named
    // albums in creation order.
    std::stable_sort(
        albums.begin(), albums.end(), [](const Album* left, const Album* right) { return left->name < right->name; });
    for (const Album* album : albums)
        groups.push_back(
            std::make_shared<MemoryGroup>(album->name, AssetsGroup::Kind::Album, album->id, album->assets));
    return groups;
}

void InMemoryPhotoLibrary::changed()
{
    {
        const std::lock_guard lock(m_state->mutex);
        // A post is already pending and will cover this change too.
        if (m_state->notificationPending)
            return;
        m_state->notificationPending = true;
    }
    // Several changes in one turn of the loop make one notification.
    m_loop.post([weak = std::weak_ptr(m_state), &center = m_center] {
        // If the library was destroyed before the loop ran this, nothing is counted or posted.
        const auto state = weak.lock();
        if (!state)
            return;
        {
            const std::lock_guard lock(state->mutex);
            // Cleared before posting, so a change made by an observer of this notification
            // schedules a new one.
            state->notificationPending = false;
            ++state->notificationCount;
        }
        // Posted outside the lock, so observers can call back into the library without blocking on
        // the mutex.
        center.post(ALAssetsLibraryChangedNotification);
    });
}

void InMemoryPhotoLibrary::assetForURL(const std::string& url, AssetResult result, Failure failure)
{
    std::shared_ptr<Asset> asset;
    {
        const std::lock_guard lock(m_state->mutex);
        asset = m_state->find(url);
    }
    // The asset, possibly null, is passed with both callbacks to answerLookup once the lock is
    // released.
    answerLookup(m_loop, std::move(asset), url, std::move(result), std::move(failure));
}

void InMemoryPhotoLibrary::writeImageDataToSavedPhotosAlbum(
    std::span<const std::uint8_t> bytes, SaveCompletion completion)
{
    std::optional<std::string> failure;
    {
        const std::lock_guard lock(m_state->mutex);
        // A save failure set by the test wins over the content check below.
        failure = m_state->saveFailure;
    }
    // Only the head of the data is sniffed; an empty extension means the content is not a
    // recognised image.
    const std::string extension = imageExtensionForContent(bytes.first(std::min(bytes.size(), mediaContentHeadLength)));
    if (!failure && extension.empty())
        failure = "the data is not an image";
    // Any failure posts its error and adds nothing to the library.
    if (failure) {
        m_loop.post([completion = std::move(completion), error = *failure] { completion(Error {error}); });
        return;
    }
    std::string fileName;
    {
        const std::lock_guard lock(m_state->mutex);
        fileName = m_state->nameForSaved(AssetType::Photo, extension);
    }
    // The asset is added first and its URL completion posted next, then changed() schedules the
    // notification, so the completion is queued ahead of any notification this save posts.
    const std::string url = addPhoto(Data(bytes.begin(), bytes.end()), fileName);
    m_loop.post([completion = std::move(completion), url] { completion(url); });
    changed();
}

void InMemoryPhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion)
{
    std::optional<std::string> failure;
    {
        const std::lock_guard lock(m_state->mutex);
        failure = m_state->saveFailure;
    }
    // Checks run in order: a set save failure, then the sniffed file head, then reading the whole
    // file capped at 1 GiB (1 << 30); the first to fail is reported and the file is left in place.
    const std::string extension = videoExtensionForContent(readHead(path));
    if (!failure && extension.empty())
        failure = "not a video the library plays: " + path;
    // Starts as an Error, so it holds data only once readFile has succeeded.
    Result<Data> bytes = Error {};
    if (!failure) {
        bytes = readFile(path, 1u << 30);
        if (!bytes)
            failure = bytes.error();
    }
    if (failure) {
        m_loop.post([completion = std::move(completion), error = *failure] { completion(Error {error}); });
        return;
    }
    std::string fileName;
    {
        const std::lock_guard lock(m_state->mutex);
        fileName = m_state->nameForSaved(AssetType::Video, extension);
    }
    // The real library moves the file in; the twin keeps its bytes and removes it likewise.
    removeIfExists(path);
    // The file is removed only after its bytes were read, so a failed save leaves it untouched.
    const std::string url = addVideo(std::move(*bytes), fileName);
    m_loop.post([completion = std::move(completion), url] { completion(url); });
    changed();
}

void InMemoryPhotoLibrary::writeMediaAtPathsToSavedPhotosAlbum(
    std::vector<IncomingMedia> files, BatchCompletion completion)
{
    // An empty list still completes, with an empty result, on the loop.
    if (files.empty()) {
        m_loop.post([completion = std::move(completion)] { completion({}); });
        return;
    }
    struct Batch {
        // Outcomes are stored by input index, so the completion sees them in the order of files.
        std::vector<Result<std::string>> outcomes;
        std::size_t unanswered = 0;
        BatchCompletion completion;
    };
    // While holding, the caller's completion is wrapped so the finished batch is parked in m_held
    // for releaseBatchAnswers instead of being answered.
    if (m_held->holding) {
        completion = [held = m_held, completion = std::move(completion)](std::vector<Result<std::string>> urls) {
            held->answers.emplace_back(completion, std::move(urls));
        };
    }
    auto batch = std::make_shared<Batch>(
        Batch {std::vector<Result<std::string>>(files.size(), Error {}), files.size(), std::move(completion)});
    for (std::size_t index = 0; index < files.size(); ++index) {
        // Each save below picks its file's name before it returns, so the name is handed over here.
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->preferredName = files[index].preferredName;
        }
        auto saved = [batch, index](Result<std::string> url) {
            batch->outcomes[index] = std::move(url);
            // The answer that brings the count to 0 delivers the whole vector through the
            // completion.
            if (--batch->unanswered == 0)
                batch->completion(std::move(batch->outcomes));
        };
        // Photos and videos go through the single-file saves, which read preferredName while
        // picking the name.
        if (files[index].type == AssetType::Photo)
            writeImageAtPathToSavedPhotosAlbum(files[index].path, std::move(saved));
        else
            writeVideoAtPathToSavedPhotosAlbum(files[index].path, std::move(saved));
    }
    const std::lock_guard lock(m_state->mutex);
    // Cleared so that later single saves outside a batch fall back to IMG_ names.
    m_state->preferredName.clear();
}

void InMemoryPhotoLibrary::holdBatchAnswers(bool hold) { m_held->holding = hold; }

void InMemoryPhotoLibrary::releaseBatchAnswers(std::optional<std::string> failure)
{
    // std::exchange empties the parked list before answering; each batch is posted on the loop in
    // the order it was parked, with every URL replaced by the failure when one is given.
    for (auto& [completion, urls] : std::exchange(m_held->answers, {})) {
        if (failure) {
            for (Result<std::string>& url : urls)
                url = Error {*failure};
        }
        m_loop.post(
            [completion = std::move(completion), urls = std::move(urls)]() mutable { completion(std::move(urls)); });
    }
}

std::size_t InMemoryPhotoLibrary::heldBatchAnswers() const { return m_held->answers.size(); }

bool InMemoryPhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) const
{
    // Judged only from the file's head, the same check the video save makes.
    return !videoExtensionForContent(readHead(path)).empty();
}

void InMemoryPhotoLibrary::addAssetURL(
    const std::string& assetURL, const std::string& toAlbum, std::function<void(const Status&)> completion)
{
    // All the work runs later on the loop and does nothing once State is gone.
    m_loop.post([this, weak = std::weak_ptr(m_state), assetURL, toAlbum, completion = std::move(completion)] {
        const auto state = weak.lock();
        if (!state)
            return;
        std::vector<Status> outcomes;
        bool modified = false;
        {
            const std::lock_guard lock(state->mutex);
            // With a save failure set, the only outcome is that Error and no album changes.
            if (state->saveFailure) {
                outcomes.push_back(Error {*state->saveFailure});
            } else {
                const auto asset = state->find(assetURL);
                bool found = false;
                // Every album with that name is visited, so two same-named albums give two
                // outcomes and two calls of the completion.
                for (auto& album : state->albums) {
                    if (album.name != toAlbum)
                        continue;
                    found = true;
                    // A missing asset adds one Error for each matching album.
                    if (!asset) {
                        outcomes.push_back(Error {"no asset for " + assetURL});
                        continue;
                    }
                    // The asset goes into an album at most once, but the outcome is success and
                    // modified is set even when it was already there.
                    if (std::find(album.assets.begin(), album.assets.end(), asset) == album.assets.end())
                        album.assets.push_back(asset);
                    outcomes.push_back(success());
                    modified = true;
                }
                if (!found) {
                    if (!asset) {
                        outcomes.push_back(Error {"no asset for " + assetURL});
                    } else {
                        // No album of that name exists, so a new one is made at the end of the
                        // list, holding the asset and taking its id from the shared counter.
                        state->albums.push_back({toAlbum, "album-" + std::to_string(state->nextId++), {asset}});
                        outcomes.push_back(success());
                        modified = true;
                    }
                }
            }
        }
        // Completions run after the lock is released, so they may call into the library.
        for (const Status& outcome : outcomes) {
            if (completion)
                completion(outcome);
        }
        if (modified)
            changed();
    });
}

} // namespace orbisend

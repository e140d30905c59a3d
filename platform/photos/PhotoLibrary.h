#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "platform/media/Image.h"

namespace orbisend {

inline constexpr std::string_view ALAssetsLibraryChangedNotification = "ALAssetsLibraryChangedNotification";
inline constexpr std::string_view ALAssetTypePhoto = "ALAssetTypePhoto";
inline constexpr std::string_view ALAssetTypeVideo = "ALAssetTypeVideo";

enum class AssetType { Photo, Video };
enum class AssetsFilter { All, Photos, Videos };

// One photo or video of the library. Its URL stays the same across restarts.
class Asset {
public:
    virtual ~Asset() = default;
    virtual const std::string& url() const = 0;
    virtual AssetType type() const = 0;
    virtual const std::string& fileName() const = 0;
    // The default representation's size in bytes; 64-bit, videos may exceed 4 GiB.
    virtual std::uint64_t size() const = 0;
    // Reads up to buffer.size() bytes at offset; returns how many were read (0 at the end).
    virtual Result<std::size_t> getBytes(std::span<std::uint8_t> buffer, std::uint64_t fromOffset) const = 0;
    // The same into several pieces in order, each filled before the next: one read of the disk
    // for what a caller lays out with gaps of its own between the pieces.
    virtual Result<std::size_t> getBytesIntoPieces(
        std::span<const std::span<std::uint8_t>> pieces, std::uint64_t fromOffset) const
    {
        std::size_t total = 0;
        for (const auto piece : pieces) {
            const Result<std::size_t> got = getBytes(piece, fromOffset + total);
            if (!got)
                return got;
            total += *got;
            if (*got < piece.size())
                break;
        }
        return total;
    }
    // The square thumbnail (made once, cached) and the picture scaled to fit the screen. The
    // thumbnail may be asked for on a work queue while the main thread reads other assets.
    virtual Image thumbnail() const = 0;
    virtual Image fullScreenImage() const = 0;
    // Seconds since 1970 of the asset's date (capture or file time).
    virtual double date() const = 0;
    // The file behind the asset, where there is one (empty for synthetic assets).
    virtual std::string filePath() const = 0;
};

// The saved-photos group or an album.
class AssetsGroup {
public:
    enum class Kind { SavedPhotos, Album };
    virtual ~AssetsGroup() = default;
    virtual const std::string& name() const = 0;
    virtual Kind kind() const = 0;
    virtual const std::string& url() const = 0;
    virtual std::size_t numberOfAssets(AssetsFilter filter = AssetsFilter::All) const = 0;
    virtual Image posterImage() const = 0;
    // In a stable order: date, then name.
    virtual std::vector<std::shared_ptr<Asset>> assets(AssetsFilter filter = AssetsFilter::All) const = 0;
};

// The photo library: a media store with albums. Asynchronous operations call back on the main
// run loop, never before the call returns.
class PhotoLibrary {
public:
    using AssetResult = std::function<void(std::shared_ptr<Asset>)>;
    using Failure = std::function<void(const std::string& error)>;
    using SaveCompletion = std::function<void(Result<std::string> assetURL)>;

    virtual ~PhotoLibrary() = default;

    // Saved photos first, then albums by name.
    virtual std::vector<std::shared_ptr<AssetsGroup>> groups() const = 0;
    // Whether the groups may be read at all: an error with a sentence for the user when the
    // library's owner refuses it (its groups then read as none). Safe from any thread.
    virtual Status accessStatus() const { return success(); }
    // The file behind an asset's URL, where the library keeps files (empty otherwise or when
    // there is no such asset). For telling a person where something went.
    virtual std::string filePathForURL(const std::string&) const { return {}; }
    // Looks an asset up by URL; result with nullptr or failure when it is missing.
    virtual void assetForURL(const std::string& url, AssetResult result, Failure failure) = 0;

    // Stores a photo's original bytes (never re-encoded) into saved photos under a new name.
    virtual void writeImageDataToSavedPhotosAlbum(std::span<const std::uint8_t> bytes, SaveCompletion completion) = 0;
    // Moves (or, across file systems, copies) the photo file into saved photos, its bytes as they
    // are, like writeImageDataToSavedPhotosAlbum with the file's bytes; the file is gone after.
    // By default the file is read and stored as data.
    virtual void writeImageAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion);
    // Moves (or, across file systems, copies) the video file into saved photos.
    virtual void writeVideoAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion) = 0;
    virtual bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) const = 0;

    // A file for writeMediaAtPathsToSavedPhotosAlbum.
    struct IncomingMedia {
        std::string path;
        AssetType type = AssetType::Photo;
        // The name its sender gave it, stored under when usable (made safe, a clash numbered
        // " (2)"...); empty or unusable: a name of the library's making.
        std::string preferredName;
    };
    using BatchCompletion = std::function<void(std::vector<Result<std::string>> assetURLs)>;
    // Moves several files in, each as writeImageAtPathToSavedPhotosAlbum or
    // writeVideoAtPathToSavedPhotosAlbum would, and answers once, in order, when the whole batch
    // is on the disk: a library may then flush the batch once instead of each file. Files are
    // stored in the order asked, also across batches. By default each file is saved on its own.
    virtual void writeMediaAtPathsToSavedPhotosAlbum(std::vector<IncomingMedia> files, BatchCompletion completion);

    // Adds an existing asset to every album named exactly albumName, creating one when there is
    // none; the completion runs once per album that received it.
    virtual void addAssetURL(
        const std::string& assetURL, const std::string& toAlbum, std::function<void(const Status&)> completion)
        = 0;

protected:
    // Answers a lookup on the loop: the asset, or the failure (or a null result without one).
    static void answerLookup(
        RunLoop& loop, std::shared_ptr<Asset> asset, const std::string& url, AssetResult result, Failure failure);
};

} // namespace orbisend

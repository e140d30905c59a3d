#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/FileSystem.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/WorkQueue.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// The photo library as a folder tree the user can see: the root's own photos and videos are the
// saved-photos group, every folder below it (at any depth, hidden ones aside) is an album named
// after the folder. Files are told apart by content; unreadable ones are skipped. Thumbnails are
// cached on disk, in the desktop's shared cache where one is given; outside changes are noticed
// through inotify while a Qt event loop runs, by polling folders that cannot be watched.
class FolderPhotoLibrary final : public PhotoLibrary {
public:
    struct Options {
        std::filesystem::path root;
        // Where the library's own thumbnails are kept; empty means the app's thumbnail folder.
        std::filesystem::path thumbnailFolder;
        bool watchForChanges = true;
        // Makes missing thumbnails in the background after each enumeration.
        bool prepareThumbnails = true;
        // Folders watched through inotify at most (0: a quarter of the user's watch budget);
        // the others are polled every pollSeconds.
        std::size_t watchLimit = 0;
        double pollSeconds = 2.0;
        // The desktop's shared thumbnail cache (used first, and filled); empty: none.
        std::filesystem::path desktopThumbnailFolder;
    };

    // Every write into the library goes through files, which must outlive the library.
    FolderPhotoLibrary(RunLoop& loop, Options options, NotificationCenter& center = NotificationCenter::defaultCenter(),
        FileSystem& files = FileSystem::posix());
    ~FolderPhotoLibrary() override;
    FolderPhotoLibrary(const FolderPhotoLibrary&) = delete;
    FolderPhotoLibrary& operator=(const FolderPhotoLibrary&) = delete;

    const std::filesystem::path& root() const;
    // Waits until the background work queued so far (thumbnails, flushes of stored photos) is
    // done (tests and benchmarks).
    void waitForBackgroundWork();

    std::vector<std::shared_ptr<AssetsGroup>> groups() const override;
    Status accessStatus() const override;
    void assetForURL(const std::string& url, AssetResult result, Failure failure) override;
    std::string filePathForURL(const std::string& url) const override;
    void writeImageDataToSavedPhotosAlbum(std::span<const std::uint8_t> bytes, SaveCompletion completion) override;
    void writeImageAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion) override;
    void writeVideoAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion) override;
    void writeMediaAtPathsToSavedPhotosAlbum(std::vector<IncomingMedia> files, BatchCompletion completion) override;
    bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) const override;
    void addAssetURL(const std::string& assetURL, const std::string& toAlbum,
        std::function<void(const Status&)> completion) override;

    struct Shared;

private:
    void scheduleChangeNotification();
    void startWatching();
    void refreshWatch();
    void folderChanged();
    void pollFolders();
    // How a file moved in is made durable: on its own, or by the caller for a whole batch (its
    // bytes flushed before, the library's names after).
    enum class Flush { Each, ByBatch };
    // The library extension for the file's content; an error when the library takes no such file.
    Result<std::string> checkedExtension(const std::string& path, AssetType type) const;
    // preferredName: see IncomingMedia.
    // rootDevice: the library folder's device when the caller read it already (once per batch).
    Result<std::string> moveIn(const std::string& path, AssetType type, const std::string& extension, Flush flush,
        const std::string& preferredName = {}, std::optional<std::uint64_t> rootDevice = std::nullopt);
    Result<std::string> nameInLibrary(const std::filesystem::path& file, AssetType type, const std::string& extension,
        Flush flush, const std::string& preferredName = {});
    // Stores a batch on the store queue; answers each file in order.
    std::vector<Result<std::string>> storeBatch(const std::vector<IncomingMedia>& files);
    void reportSave(Result<std::string> outcome, const char* what, SaveCompletion completion);

    RunLoop& m_loop;
    NotificationCenter& m_center;
    std::shared_ptr<Shared> m_shared;
    struct Watch;
    std::unique_ptr<Watch> m_watch;
    std::size_t m_watchLimit = 0;
    double m_pollSeconds = 2.0;
    // Last, so they are destroyed first: their threads are joined while the state their blocks
    // use lives.
    std::unique_ptr<WorkQueue> m_work;
    // Stores batches of received files, flushes and all, off the caller's thread.
    std::unique_ptr<WorkQueue> m_store;
};

} // namespace orbisend

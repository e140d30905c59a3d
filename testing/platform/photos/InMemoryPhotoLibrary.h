#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// The photo library's twin for tests: assets and albums held in memory, callbacks posted on the
// given run loop (never before the call returns). Synthetic assets report any size, beyond 4 GiB
// too, and make their bytes from the offset instead of storing them. Saves can be made to fail.
class InMemoryPhotoLibrary final : public PhotoLibrary {
public:
    using ByteGenerator = std::function<std::uint8_t(std::uint64_t offset)>;

    explicit InMemoryPhotoLibrary(RunLoop& loop, NotificationCenter& center = NotificationCenter::defaultCenter());
    ~InMemoryPhotoLibrary() override;

    // Test set-up, effective at once; each returns the new asset's URL. Assets go to saved photos.
    std::string addPhoto(Data bytes, std::string fileName = "IMG_0001.JPG", double date = 0.0);
    std::string addVideo(Data bytes, std::string fileName = "IMG_0001.MOV", double date = 0.0);
    std::string addSyntheticAsset(
        AssetType type, std::uint64_t size, std::string fileName = "IMG_0001.MOV", ByteGenerator bytes = syntheticByte);
    // Adds an album (names may repeat, as in the real library); returns its index.
    std::size_t addAlbum(std::string name);
    void addToAlbum(std::size_t album, const std::string& assetURL);
    // Takes an asset out of the library and its albums, as another program deleting its file
    // would; false when there is none. Posts no notification.
    bool removeAsset(const std::string& url);

    // The default byte pattern of synthetic assets, a function of the offset only.
    static std::uint8_t syntheticByte(std::uint64_t offset);

    // While set, every save and album addition fails with this message (e.g. a full disk).
    void setSaveFailure(std::optional<std::string> error);
    // While set, a batch is saved but not answered, as one whose flush is still running.
    void holdBatchAnswers(bool hold);
    // Answers the held batches in order: as saved, or every file with failure when given (a
    // flush that failed after the files were written).
    void releaseBatchAnswers(std::optional<std::string> failure = std::nullopt);
    std::size_t heldBatchAnswers() const;
    // While set, reading the groups is refused with this message, as a user can refuse it.
    void setAccessRefused(std::optional<std::string> error);
    Status accessStatus() const override;

    // Inspection for tests.
    std::optional<Data> bytesForURL(const std::string& url) const;
    std::vector<std::string> savedPhotoURLs() const;
    std::vector<std::string> albumNames() const;
    std::vector<std::string> albumAssetURLs(std::size_t album) const;
    std::size_t changeNotificationCount() const;

    std::vector<std::shared_ptr<AssetsGroup>> groups() const override;
    void assetForURL(const std::string& url, AssetResult result, Failure failure) override;
    void writeImageDataToSavedPhotosAlbum(std::span<const std::uint8_t> bytes, SaveCompletion completion) override;
    void writeVideoAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion) override;
    void writeMediaAtPathsToSavedPhotosAlbum(std::vector<IncomingMedia> files, BatchCompletion completion) override;
    bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) const override;
    void addAssetURL(const std::string& assetURL, const std::string& toAlbum,
        std::function<void(const Status&)> completion) override;

    class MemoryAsset;

private:
    struct Album {
        std::string name;
        std::string id;
        std::vector<std::shared_ptr<Asset>> assets;
    };
    struct State;

    std::string insert(std::shared_ptr<MemoryAsset> asset);
    void changed();

    RunLoop& m_loop;
    NotificationCenter& m_center;
    // Shared with posted callbacks so that a callback running after the library is gone does nothing.
    std::shared_ptr<State> m_state;
    struct HeldAnswers {
        bool holding = false;
        std::vector<std::pair<BatchCompletion, std::vector<Result<std::string>>>> answers;
    };
    std::shared_ptr<HeldAnswers> m_held = std::make_shared<HeldAnswers>();
};

} // namespace orbisend

#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// The photos and videos named on the command line, seen as a photo library, so that `send`
// offers files from anywhere on disk through the same engine path as library items. Each file's
// URL is its path; type comes from the content. It stores nothing.
class FileListPhotoLibrary final : public PhotoLibrary {
public:
    explicit FileListPhotoLibrary(RunLoop& loop);

    // Adds a file of the given type under its absolute path, which is its URL; fails when it
    // cannot be read.
    Status addFile(const std::string& absolutePath, AssetType type);
    AssetType typeOf(const std::string& url) const;

    std::vector<std::shared_ptr<AssetsGroup>> groups() const override { return {}; }
    void assetForURL(const std::string& url, AssetResult result, Failure failure) override;
    void writeImageDataToSavedPhotosAlbum(std::span<const std::uint8_t>, SaveCompletion completion) override;
    void writeVideoAtPathToSavedPhotosAlbum(const std::string&, SaveCompletion completion) override;
    bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string&) const override { return false; }
    void addAssetURL(const std::string&, const std::string&, std::function<void(const Status&)> completion) override;

private:
    // The path is the key.
    struct File {
        AssetType type;
        std::uint64_t size;
    };

    RunLoop& m_loop;
    // An asset (and its open file) is made when the engine asks for it and goes with the item:
    // a list of thousands of files holds one descriptor at a time, not one per file.
    std::map<std::string, File> m_files;
};

} // namespace orbisend

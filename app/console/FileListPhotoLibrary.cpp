/*
 * Serves files named on the command line as photo library assets. addFile records each path with
 * its type and size in a map. assetForURL looks the path up and, on the loop, hands back a fresh
 * FileAsset that opens the file read-only and reads byte ranges from that descriptor; thumbnails
 * come from decoding the file or a video frame. Every callback is posted to the run loop, never
 * called before the request returns, and the saving and album operations always report an error.
 */
#include "app/console/FileListPhotoLibrary.h"

#include <fcntl.h>

#include "foundation/FileDescriptor.h"
#include "foundation/Files.h"

namespace orbisend {

namespace {

// Thumbnails are 150 pixels on a screen of scale 2 and 75 on others; a terminal has no screen.
constexpr int thumbnailSide = 75;

class FileAsset final : public Asset {
public:
    // The file is opened when the asset is made; O_CLOEXEC keeps the descriptor from passing to
    // programs started by exec.
    FileAsset(std::filesystem::path file, AssetType type, std::uint64_t size)
        : m_file(std::move(file))
        , m_url(m_file.string())
        , m_name(m_file.filename().string())
        , m_type(type)
        , m_size(size)
        , m_descriptor(::open(m_file.c_str(), O_RDONLY | O_CLOEXEC))
    { }

    const std::string& url() const override { return m_url; }
    AssetType type() const override { return m_type; }
    const std::string& fileName() const override { return m_name; }
    std::uint64_t size() const override { return m_size; }
    Result<std::size_t> getBytes(std::span<std::uint8_t> buffer, std::uint64_t fromOffset) const override
    {
        // A read failure becomes an Error naming the path; otherwise the number of bytes read is
        // returned.
        const TransferredBytes read = readAllAt(m_descriptor, buffer, fromOffset);
        if (read.error)
            return Error {"cannot read " + m_url + ": " + read.error.message()};
        return read.count;
    }
    Image thumbnail() const override
    {
        // Videos take a frame from videoFrame and photos a decode sized for the thumbnail; both
        // are cut square to 75 pixels, and a failed photo decode gives an empty Image.
        if (m_type == AssetType::Video)
            return squareThumbnail(videoFrame(m_url, 1.0, 4 * thumbnailSide), thumbnailSide);
        const Result<Image> image = decodeImageFileForThumbnail(m_url, thumbnailSide);
        return image ? squareThumbnail(*image, thumbnailSide) : Image {};
    }
    Image fullScreenImage() const override
    {
        const Result<Image> image = decodeImageFile(m_url);
        return image ? *image : Image {};
    }
    // A plain file has no capture date here, so 0 is returned.
    double date() const override { return 0.0; }
    std::string filePath() const override { return m_url; }

private:
    std::filesystem::path m_file;
    std::string m_url;
    std::string m_name;
    AssetType m_type;
    std::uint64_t m_size;
    FileDescriptor m_descriptor;
};

} // namespace

FileListPhotoLibrary::FileListPhotoLibrary(RunLoop& loop)
    : m_loop(loop)
{ }

Status FileListPhotoLibrary::addFile(const std::string& absolutePath, AssetType type)
{
    // The size is read once, here; the asset reports this size even if the file changes later.
    const std::optional<std::uintmax_t> size = fileSize(absolutePath);
    if (!size)
        return Error {"cannot read " + absolutePath};
    // Adding the same path again replaces its type and size.
    m_files[absolutePath] = File {type, *size};
    return success();
}

AssetType FileListPhotoLibrary::typeOf(const std::string& url) const
{
    const auto found = m_files.find(url);
    // A URL that was never added reads as a photo.
    return found == m_files.end() ? AssetType::Photo : found->second.type;
}

void FileListPhotoLibrary::assetForURL(const std::string& url, AssetResult result, Failure failure)
{
    const auto found = m_files.find(url);
    if (found == m_files.end()) {
        // Even a miss is reported through the loop, so callers always get their answer after this
        // call returns.
        m_loop.post([failure = std::move(failure), url] { failure("no such file: " + url); });
        return;
    }
    const File& file = found->second;
    // A new asset is made on each call, so two requests for one path open the file twice.
    std::shared_ptr<Asset> asset = std::make_shared<FileAsset>(found->first, file.type, file.size);
    m_loop.post([result = std::move(result), asset = std::move(asset)] { result(asset); });
}

void FileListPhotoLibrary::writeImageDataToSavedPhotosAlbum(std::span<const std::uint8_t>, SaveCompletion completion)
{
    // Always fails, since this library only lists files to send.
    m_loop.post([completion = std::move(completion)] { completion(Error {"the sending list stores nothing"}); });
}

void FileListPhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(const std::string&, SaveCompletion completion)
{
    m_loop.post([completion = std::move(completion)] { completion(Error {"the sending list stores nothing"}); });
}

void FileListPhotoLibrary::addAssetURL(
    const std::string&, const std::string&, std::function<void(const Status&)> completion)
{
    m_loop.post([completion = std::move(completion)] { completion(Error {"the sending list has no albums"}); });
}

} // namespace orbisend

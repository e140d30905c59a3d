/*
 * Chains the two library steps of saving into a named album. First the image data or video file is
 * written to saved photos, then the URL that write returns is added to the album. A failed write
 * reports its error to the completion and skips the album step.
 */
#include "transfer/CustomPhotoAlbum.h"

namespace orbisend {

namespace {

PhotoLibrary::SaveCompletion thenAddToAlbum(
    PhotoLibrary& library, const std::string& album, CustomPhotoAlbum::Completion completion)
{
    // The library is captured by reference, so it must outlive the pending save; the album name is
    // copied into the callback and the completion moved in.
    return [&library, album, completion = std::move(completion)](Result<std::string> saved) {
        if (!saved) {
            completion(Error {saved.error()});
            return;
        }
        CustomPhotoAlbum::addAssetURL(library, *saved, album, completion);
    };
}

} // namespace

void CustomPhotoAlbum::saveImage(PhotoLibrary& library, std::span<const std::uint8_t> imageData,
    const std::string& toAlbum, Completion withCompletionBlock)
{
    library.writeImageDataToSavedPhotosAlbum(
        imageData, thenAddToAlbum(library, toAlbum, std::move(withCompletionBlock)));
}

void CustomPhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(
    PhotoLibrary& library, const std::string& path, const std::string& toAlbum, Completion completionBlock)
{
    library.writeVideoAtPathToSavedPhotosAlbum(path, thenAddToAlbum(library, toAlbum, std::move(completionBlock)));
}

void CustomPhotoAlbum::addAssetURL(
    PhotoLibrary& library, const std::string& assetURL, const std::string& toAlbum, Completion withCompletionBlock)
{
    // The library matches names exactly, creates a missing album and answers once per album.
    library.addAssetURL(assetURL, toAlbum, std::move(withCompletionBlock));
}

} // namespace orbisend

#pragma once

#include <functional>
#include <span>
#include <string>

#include "foundation/Result.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// Saving into a named album: the item goes into saved photos first, then into every album whose
// name matches exactly, and an album of that name is created when there is none. The completion
// runs once per album that received the item, or once with the first error.
class CustomPhotoAlbum {
public:
    using Completion = std::function<void(const Status& error)>;

    static void saveImage(PhotoLibrary& library, std::span<const std::uint8_t> imageData, const std::string& toAlbum,
        Completion withCompletionBlock);
    static void writeVideoAtPathToSavedPhotosAlbum(
        PhotoLibrary& library, const std::string& path, const std::string& toAlbum, Completion completionBlock);
    static void addAssetURL(
        PhotoLibrary& library, const std::string& assetURL, const std::string& toAlbum, Completion withCompletionBlock);
};

} // namespace orbisend

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Value.h"
#include "platform/media/Image.h"

namespace orbisend {

// What every picker screen hands to the sending side: one record kind per source. One item
// travels as a record, several as a vector of records (which may be empty).

// A photo or video of the photo library.
struct LibraryAssetRecord {
    // "ALAssetTypePhoto", "ALAssetTypeVideo" or another type's value.
    std::string UIImagePickerControllerMediaType;
    std::string UIImagePickerControllerReferenceURL;
};

// A camera capture: a PNG photo in the Library folder or a recorded video file.
struct CaptureRecord {
    static constexpr std::string_view photo = "img";
    static constexpr std::string_view movie = "movie";
    std::string MediaType;
    std::string UIImagePickerControllerMediaURL;
    std::uint64_t UIImagePickerControllerMediaLength = 0;
    Image UIImagePickerControllerThumbnailImage;
};

// A downloaded social-network photo in the download cache.
struct SocialPhotoRecord {
    Image KPPhotoThumb;
    std::string KPPhotoPathReference;
};

// A contact travels as its vCard data.
using ContactRecord = Data;

template <typename Record> using OneOrSeveral = std::variant<Record, std::vector<Record>>;

} // namespace orbisend

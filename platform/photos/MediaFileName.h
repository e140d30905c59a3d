#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// What a file's name says it is: the library's first guess, made without reading a byte. Only
// a guess: the content decides, and a file listed on its name alone is checked before its kind
// is kept.
struct NamedMedia {
    AssetType type = AssetType::Photo;
    // As the content checks spell it ("JPG", "MP4", ...).
    std::string extension;
};

// Nothing for names without a photo or video extension (any letter case).
std::optional<NamedMedia> mediaForFileName(std::string_view name);

} // namespace orbisend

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

// The longest name, in UTF-8 bytes, a received file keeps: room is left under the file system's
// 255 for a clash's " (NNNN)" and an extension the content adds.
inline constexpr std::size_t longestKeptFileName = 200;

// A file name from outside (a peer's) made safe to create in one folder: nothing for invalid
// UTF-8; path separators become "_"; control characters and the marks that reorder text go;
// blanks at either end and leading dots (hidden files, "..") go; the stem is cut at a character
// boundary so the whole stays within longestKeptFileName. Nothing when no usable name is left.
std::string sanitizedFileName(std::string_view name);

// name (already sanitized) as a file of the library: kept when its extension is one of type's,
// else the content's extension ("JPG" as the content checks name it) appended in lower case.
std::string fileNameForContent(std::string_view name, AssetType type, std::string_view extension);

// The nth name for a clash: "IMG_1.jpg", "IMG_1 (2).jpg", "IMG_1 (3).jpg"... (attempt 1 is the name).
std::string numberedFileName(std::string_view name, unsigned attempt);

} // namespace orbisend

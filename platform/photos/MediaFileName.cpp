#include "platform/photos/MediaFileName.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orbisend {

namespace {

struct Spelling {
    std::string_view suffix;
    AssetType type;
    std::string_view extension;
};

// The extensions the content checks recognise, with the spellings cameras and editors use.
constexpr std::array spellings {
    Spelling {"jpg", AssetType::Photo, "JPG"},
    Spelling {"jpeg", AssetType::Photo, "JPG"},
    Spelling {"jpe", AssetType::Photo, "JPG"},
    Spelling {"png", AssetType::Photo, "PNG"},
    Spelling {"gif", AssetType::Photo, "GIF"},
    Spelling {"bmp", AssetType::Photo, "BMP"},
    Spelling {"webp", AssetType::Photo, "WEBP"},
    Spelling {"tif", AssetType::Photo, "TIFF"},
    Spelling {"tiff", AssetType::Photo, "TIFF"},
    Spelling {"heic", AssetType::Photo, "HEIC"},
    Spelling {"heif", AssetType::Photo, "HEIC"},
    Spelling {"mp4", AssetType::Video, "MP4"},
    Spelling {"mov", AssetType::Video, "MOV"},
    Spelling {"qt", AssetType::Video, "MOV"},
    Spelling {"m4v", AssetType::Video, "M4V"},
    Spelling {"3gp", AssetType::Video, "3GP"},
};

} // namespace

std::optional<NamedMedia> mediaForFileName(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    // A name that is only an extension (".jpg") is a hidden file, not a photo.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view suffix = name.substr(dot + 1);
    const auto sameLetters = [](std::string_view left, std::string_view right) {
        return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char one, char other) {
            return std::tolower(static_cast<unsigned char>(one)) == std::tolower(static_cast<unsigned char>(other));
        });
    };
    for (const Spelling& spelling : spellings) {
        if (sameLetters(suffix, spelling.suffix))
            return NamedMedia {spelling.type, std::string(spelling.extension)};
    }
    return std::nullopt;
}

} // namespace orbisend

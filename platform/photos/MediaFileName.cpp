#include "platform/photos/MediaFileName.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "foundation/TextEncoding.h"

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

namespace {

bool dropped(char32_t code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f) // C0, DEL, C1
        || code == 0x2028 || code == 0x2029 // line and paragraph separators
        || (code >= 0x200e && code <= 0x200f) || (code >= 0x202a && code <= 0x202e)
        || (code >= 0x2066 && code <= 0x2069) // marks that reorder text: "gpj.exe" shown as "exe.jpg"
        || code == 0xfeff;
}

bool blank(char32_t code)
{
    return code == ' ' || code == 0xa0 || code == 0x3000 || (code >= 0x2000 && code <= 0x200b);
}

// Cuts text to at most limit bytes at a character boundary.
std::string_view cutAtCharacter(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::string sanitizedFileName(std::string_view name)
{
    if (!isValidUTF8(name))
        return {};
    std::string kept;
    for (std::size_t index = 0; index < name.size();) {
        const DecodedCharacter character = decodeUTF8At(name, index);
        index += character.length;
        if (dropped(character.code))
            continue;
        if (character.code == '/' || character.code == '\\')
            kept += '_';
        else
            appendUTF8(kept, character.code);
    }
    // Blanks at either end, and leading dots: no hidden file, no "." or "..".
    const auto leadingJunk = [&](std::size_t at) {
        const DecodedCharacter character = decodeUTF8At(kept, at);
        return std::pair {character.code == '.' || blank(character.code), character.length};
    };
    std::size_t start = 0;
    while (start < kept.size()) {
        const auto [junk, length] = leadingJunk(start);
        if (!junk)
            break;
        start += length;
    }
    kept.erase(0, start);
    while (!kept.empty()) {
        std::size_t last = kept.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(kept[last]) & 0xc0) == 0x80)
            --last;
        if (!blank(decodeUTF8At(kept, last).code))
            break;
        kept.erase(last);
    }
    if (kept.size() <= longestKeptFileName)
        return kept;
    // Too long: the stem gives way, the extension (a short one) stays.
    const std::size_t dot = kept.rfind('.');
    const std::string_view extension
        = dot != std::string::npos && dot > 0 && kept.size() - dot <= 16 ? std::string_view(kept).substr(dot) : "";
    const std::string_view stem = std::string_view(kept).substr(0, kept.size() - extension.size());
    return std::string(cutAtCharacter(stem, longestKeptFileName - extension.size())) + std::string(extension);
}

std::string fileNameForContent(std::string_view name, AssetType type, std::string_view extension)
{
    const std::optional<NamedMedia> named = mediaForFileName(name);
    // A photo called .png that holds a JPEG keeps its name: viewers read the content, and the
    // sender's name is what its user knows it by.
    if (named && named->type == type)
        return std::string(name);
    std::string suffix(extension);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
        [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    return std::string(name) + "." + suffix;
}

std::string numberedFileName(std::string_view name, unsigned attempt)
{
    if (attempt <= 1)
        return std::string(name);
    const std::size_t dot = name.rfind('.');
    const std::size_t split = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    return std::string(name.substr(0, split)) + " (" + std::to_string(attempt) + ")" + std::string(name.substr(split));
}

} // namespace orbisend

/*
 * Turns parsed Graph API answers into plain structures, reading each field through helpers that
 * give a neutral value for anything of the wrong type, oversized or negative. Listings go through
 * FBGraphDataArray; elements without a usable identifier are skipped, and photos also when no web
 * address for the full image is found.
 */
#include "social/FBGraphObjects.h"

#include <charconv>

#include "social/FBURLEncoding.h"

namespace orbisend {

namespace {

// Texts over 8 KiB count as absent: text() gives an empty string and isWebAddress rejects them.
constexpr std::size_t maximumTextSize = 8 * 1024;

bool isWebAddress(const std::string& text)
{
    return (text.starts_with("http://") || text.starts_with("https://")) && text.size() <= maximumTextSize;
}

// Graph identifiers arrive as strings, older answers sometimes as numbers.
std::optional<std::string> identifier(const Value& value)
{
    // Strings of 1 to 128 characters are kept as they are; a non-negative integer becomes its
    // decimal text, so 42 gives "42".
    if (const std::string* text = value.asString(); text != nullptr && !text->empty() && text->size() <= 128)
        return *text;
    if (const std::int64_t* number = value.asInteger(); number != nullptr && *number >= 0)
        return std::to_string(*number);
    return std::nullopt;
}

std::string text(const Value& value)
{
    const std::string* string = value.asString();
    return string != nullptr && string->size() <= maximumTextSize ? *string : std::string();
}

std::int64_t number(const Value& value)
{
    // Takes a non-negative integer or a string made wholly of digits: "12" gives 12, while "12px",
    // "-3" and values beyond int64 give 0, as a missing field does.
    if (const std::int64_t* integer = value.asInteger(); integer != nullptr && *integer >= 0)
        return *integer;
    if (const std::string* string = value.asString()) {
        std::int64_t parsed = 0;
        const auto [end, code] = std::from_chars(string->data(), string->data() + string->size(), parsed);
        if (code == std::errc {} && end == string->data() + string->size() && parsed >= 0)
            return parsed;
    }
    return 0;
}

} // namespace

const Value::Array* FBGraphDataArray(const Value& result)
{
    if (result.asDictionary() == nullptr)
        return nullptr;
    return result["data"].asArray();
}

std::optional<FBGraphUser> FBGraphUser::from(const Value& result)
{
    const std::optional<std::string> id = identifier(result["id"]);
    if (result.asDictionary() == nullptr || !id)
        return std::nullopt;
    return FBGraphUser {*id, text(result["name"])};
}

std::optional<std::vector<FBGraphAlbum>> FBGraphAlbum::albumsFrom(const Value& result)
{
    const Value::Array* data = FBGraphDataArray(result);
    if (data == nullptr)
        return std::nullopt;
    std::vector<FBGraphAlbum> albums;
    for (const Value& element : *data) {
        const std::optional<std::string> id = identifier(element["id"]);
        if (element.asDictionary() == nullptr || !id)
            continue;
        FBGraphAlbum album {*id, text(element["name"]), number(element["count"])};
        // The cover arrives either as an object with its own id or as a bare identifier; the
        // object form is tried first, and with neither the cover stays empty.
        if (const std::optional<std::string> cover = identifier(element["cover_photo"]["id"]))
            album.coverPhotoID = *cover;
        else if (const std::optional<std::string> plain = identifier(element["cover_photo"]))
            album.coverPhotoID = *plain;
        albums.push_back(std::move(album));
    }
    return albums;
}

std::string FBGraphAlbum::coverURL(std::string_view graphURL, std::string_view albumID, std::string_view accessToken)
{
    // Both the album id and the token are percent-encoded; graphURL is used as it is and must end
    // with a slash.
    return std::string(graphURL) + FBPercentEncode(albumID)
        + "/picture?type=thumbnail&access_token=" + FBPercentEncode(accessToken);
}

std::optional<std::vector<FBGraphPhoto>> FBGraphPhoto::photosFrom(const Value& result)
{
    const Value::Array* data = FBGraphDataArray(result);
    if (data == nullptr)
        return std::nullopt;
    std::vector<FBGraphPhoto> photos;
    for (const Value& element : *data) {
        const std::optional<std::string> id = identifier(element["id"]);
        if (element.asDictionary() == nullptr || !id)
            continue;
        FBGraphPhoto photo {*id, text(element["name"]), number(element["width"]), number(element["height"])};
        if (const std::string picture = text(element["picture"]); isWebAddress(picture))
            photo.picture = picture;
        if (const std::string source = text(element["source"]); isWebAddress(source))
            photo.source = source;
        // Only images with a web source are kept; their width and height default to 0.
        if (const Value::Array* images = element["images"].asArray()) {
            for (const Value& image : *images) {
                const std::string source = text(image["source"]);
                if (isWebAddress(source))
                    photo.images.push_back(FBGraphImage {number(image["width"]), number(image["height"]), source});
            }
        }
        // Without a usable top-level source the first kept image's source serves; a photo with
        // neither is dropped.
        if (photo.source.empty() && !photo.images.empty())
            photo.source = photo.images.front().source;
        if (photo.source.empty())
            continue;
        photos.push_back(std::move(photo));
    }
    return photos;
}

std::vector<std::string> FBGrantedPermissions(const Value& result)
{
    std::vector<std::string> granted;
    const Value::Array* data = FBGraphDataArray(result);
    if (data == nullptr)
        return granted;
    for (const Value& element : *data) {
        const std::string name = text(element["permission"]);
        const std::string status = text(element["status"]);
        // One permission per element with its status; a missing status counts as granted, any
        // other status does not. An element without a permission name is read in the older form,
        // where each key whose value is 1 counts, so {"photos":1,"email":0} gives photos.
        if (!name.empty() && (status.empty() || status == "granted"))
            granted.push_back(name);
        // The older form: one dictionary of "name": 1.
        if (const Value::Dictionary* flags = element.asDictionary(); flags != nullptr && name.empty())
            for (const auto& [key, flag] : *flags)
                if (flag.toInteger() == 1)
                    granted.push_back(key);
    }
    return granted;
}

} // namespace orbisend

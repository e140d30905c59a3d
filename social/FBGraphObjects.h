#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace orbisend {

// Readers of the Graph API's answers. The album and photo listings count only when the answer
// is a dictionary whose "data" member is an array; any other shape gives nothing, and elements
// that are not usable albums or photos are skipped. Addresses other than http and https ones
// are dropped: they come from a server.

// The "data" array of a listing, or null.
const Value::Array* FBGraphDataArray(const Value& result);

struct FBGraphUser {
    std::string id;
    std::string name;
    static std::optional<FBGraphUser> from(const Value& result);
};

struct FBGraphAlbum {
    std::string id;
    std::string name;
    std::int64_t count = 0;
    std::string coverPhotoID;

    static std::optional<std::vector<FBGraphAlbum>> albumsFrom(const Value& result);
    // The cover's address: the Graph API's base address (ending in "/"), the album and the token.
    static std::string coverURL(std::string_view graphURL, std::string_view albumID, std::string_view accessToken);
};

struct FBGraphImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string source;
};

struct FBGraphPhoto {
    std::string id;
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The thumbnail and the full-size picture.
    std::string picture;
    std::string source;
    std::vector<FBGraphImage> images;

    static std::optional<std::vector<FBGraphPhoto>> photosFrom(const Value& result);
};

// Permissions from "me/permissions": the granted ones.
std::vector<std::string> FBGrantedPermissions(const Value& result);

} // namespace orbisend

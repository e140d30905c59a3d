#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbisend {

// The library's URL forms: "assets-library://asset/asset.JPG?id=<id>&ext=JPG" for an asset and
// "assets-library://group/?id=<id>" for a group. The id alone identifies the item.
struct AssetURL {
    static std::string forAsset(std::string_view id, std::string_view extension);
    static std::string forGroup(std::string_view id);
    // The id of an asset URL; nothing when the text is not one.
    static std::optional<std::string> assetId(std::string_view url);
};

} // namespace orbisend

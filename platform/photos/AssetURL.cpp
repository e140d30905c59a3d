/*
 * Builds the library's asset and group URLs from an id and reads the id back out of an asset URL;
 * a lookup relies on the id alone.
 */
#include "platform/photos/AssetURL.h"

namespace orbisend {

namespace {
constexpr std::string_view assetPrefix = "assets-library://asset/";
}

std::string AssetURL::forAsset(std::string_view id, std::string_view extension)
{
    std::string url(assetPrefix);
    url.append("asset.").append(extension).append("?id=").append(id).append("&ext=").append(extension);
    return url;
}

std::string AssetURL::forGroup(std::string_view id) { return "assets-library://group/?id=" + std::string(id); }

std::optional<std::string> AssetURL::assetId(std::string_view url)
{
    if (!url.starts_with(assetPrefix))
        return std::nullopt;
    const std::size_t query = url.find('?');
    if (query == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = url.substr(query + 1);
    // Walks the query's &-separated pairs in order and takes the first non-empty id, so an empty
    // "id=" is passed over: "?id=&id=7" yields "7".
    while (!rest.empty()) {
        const std::size_t end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        if (pair.starts_with("id=") && pair.size() > 3)
            return std::string(pair.substr(3));
        if (end == std::string_view::npos)
            break;
        rest = rest.substr(end + 1);
    }
    return std::nullopt;
}

} // namespace orbisend

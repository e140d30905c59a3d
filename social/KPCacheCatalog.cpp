/*
 * Reads the album and photo views out of the cache index from its key naming alone, without
 * touching the files. Albums come from two-component keys. Photos pair each small picture with its
 * full-size entry, either through the picture's recorded link or by position among the full-size
 * entries that no link names.
 */
#include "social/KPCacheCatalog.h"

#include <set>

namespace orbisend::KPCacheCatalog {

namespace {

constexpr std::string_view coverFolder = "Album";

} // namespace

std::string coverKey(std::string_view albumName) { return std::string(coverFolder) + "/" + std::string(albumName); }

std::string originalKey(std::string_view albumName) { return std::string(albumName) + "_original"; }

std::vector<Album> albums(const KPCacheIndex& index)
{
    std::vector<Album> found;
    for (const std::string& key : index.keys()) {
        const auto slash = key.find('/');
        // Any key with exactly one slash counts, and the album's name is the part after it:
        // "Album/Trips" gives "Trips".
        if (slash == std::string::npos || key.find('/', slash + 1) != std::string::npos)
            continue;
        const std::vector<KPCacheEntry> entries = index.entries(key);
        if (entries.empty())
            continue;
        Album album;
        album.name = key.substr(slash + 1);
        album.coverURL = entries.front().URL;
        album.count = index.entries(album.name).size();
        found.push_back(std::move(album));
    }
    return found;
}

std::vector<Photo> photos(const KPCacheIndex& index, std::string_view albumName)
{
    const std::string largeKey = originalKey(albumName);
    const std::vector<KPCacheEntry> small = index.entries(albumName);
    const std::vector<KPCacheEntry> large = index.entries(largeKey);
    std::set<std::string, std::less<>> claimed;
    for (const KPCacheEntry& picture : small)
        if (!picture.OriginalURL.empty())
            claimed.insert(picture.OriginalURL);
    // Example: small pictures A (linked to X), B and C, with full-size X and Y. Only Y is
    // unclaimed, so the pairs are A with X and B with Y, and C is left out.
    std::vector<const KPCacheEntry*> unclaimed;
    for (const KPCacheEntry& original : large)
        if (!claimed.contains(original.URL))
            unclaimed.push_back(&original);

    std::vector<Photo> pairs;
    std::size_t nextUnclaimed = 0;
    for (const KPCacheEntry& picture : small) {
        if (!picture.OriginalURL.empty()) {
            if (const KPCacheEntry* original = index.entry(picture.OriginalURL, largeKey))
                pairs.push_back({picture.FilePath, original->FilePath});
            continue;
        }
        if (nextUnclaimed < unclaimed.size())
            pairs.push_back({picture.FilePath, unclaimed[nextUnclaimed++]->FilePath});
    }
    return pairs;
}

} // namespace orbisend::KPCacheCatalog

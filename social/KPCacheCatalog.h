#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "social/KPCacheIndex.h"

namespace orbisend {

// What the download cache's index holds of the social albums, for the screens to show without
// the network. Album covers are kept under "Album/NAME", an album's small pictures under its
// name and its full-size photos under its name followed by "_original".
namespace KPCacheCatalog {

struct Album {
    std::string name;
    // The address the cover was fetched from.
    std::string coverURL;
    // The album's cached small pictures.
    std::size_t count = 0;
};

struct Photo {
    std::string picture;
    std::string source;
};

std::string coverKey(std::string_view albumName);
std::string originalKey(std::string_view albumName);

// Every album with a cover entry, in the index's key order; keys with one path component or
// with no entries are no albums.
std::vector<Album> albums(const KPCacheIndex& index);

// The album's photos as pairs of files, whether finished or not. A small picture that names its
// full-size photo is paired with that photo's entry (or left out while it has none); the others
// are paired by position with the full-size entries that no link claims, up to the shorter
// list, as indexes without links always were.
std::vector<Photo> photos(const KPCacheIndex& index, std::string_view albumName);

} // namespace KPCacheCatalog

} // namespace orbisend

/*
 * Checks how KPCacheCatalog rebuilds offline content from a KPCacheIndex: pairing an album's small
 * pictures with their full-size photos, listing albums from their cover keys, and writing and
 * reading the link from a small picture to its photo. The helpers build the index in memory.
 * small(n) and large(n) share the number n, so a picture's link to large(n) names the photo it
 * should pair with, and file gives the cache paths that the expected pairs are compared on.
 */
#include <gtest/gtest.h>

#include "foundation/PropertyList.h"
#include "social/KPCacheCatalog.h"
#include "social/KPCacheIndex.h"

namespace orbisend {
namespace {

Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

std::string small(int number) { return "http://graph/media/A/" + std::to_string(number) + "?size=thumbnail"; }
std::string large(int number) { return "http://graph/media/A/" + std::to_string(number) + "?size=original"; }
// For example, file("s", 3) is "/cache/s3"; small pictures use kind "s" and full-size photos use
// "l".
std::string file(const char* kind, int number) { return "/cache/" + std::string(kind) + std::to_string(number); }

// The album's small pictures (with or without their link) and full-size photos, in index order.
struct Fill {
    std::vector<std::pair<int, bool>> pictures;
    std::vector<int> originals;
};

KPCacheIndex indexOf(const Fill& fill)
{
    KPCacheIndex index;
    for (const auto& [number, linked] : fill.pictures)
        index.append("A", {small(number), file("s", number), true, linked ? large(number) : ""});
    for (const int number : fill.originals)
        index.append("A_original", {large(number), file("l", number), number % 2 == 0});
    return index;
}

TEST(KPCacheCatalog, OfflinePhotosPairEachSmallPictureWithItsOwnPhoto)
{
    struct Case {
        const char* name;
        Fill fill;
        // Pairs as (small picture's number, full-size photo's number).
        std::vector<std::pair<int, int>> expected;
    };
    // In the unlinked case, picture 2 claims photo 2 through its link, leaving photos 7 and 8,
    // which pictures 1 and 3 take in that order. In the first case, pictures 9 and 10 get no photo
    // because only 8 photos exist.
    const std::vector<Case> cases {
        {"an old index pairs by position, up to the shorter list",
            {{{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}, {7, false}, {8, false},
                 {9, false}, {10, false}},
                {1, 2, 3, 4, 5, 6, 7, 8}},
            {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}},
        {"links pair photos whose downloads finished in another order", {{{1, true}, {2, true}, {3, true}}, {3, 1, 2}},
            {{1, 1}, {2, 2}, {3, 3}}},
        {"a linked picture whose photo never arrived is left out", {{{1, true}, {2, true}, {3, true}}, {3, 1}},
            {{1, 1}, {3, 3}}},
        {"pictures without a link take the photos no link claims, in order",
            {{{1, false}, {2, true}, {3, false}}, {2, 7, 8}}, {{1, 7}, {2, 2}, {3, 8}}},
        {"nothing cached", {}, {}},
    };
    for (const Case& row : cases) {
        std::vector<KPCacheCatalog::Photo> expected;
        for (const auto& [picture, original] : row.expected)
            expected.push_back({file("s", picture), file("l", original)});
        const std::vector<KPCacheCatalog::Photo> found = KPCacheCatalog::photos(indexOf(row.fill), "A");
        ASSERT_EQ(found.size(), expected.size()) << row.name;
        for (std::size_t at = 0; at < found.size(); ++at) {
            EXPECT_EQ(found[at].picture, expected[at].picture) << row.name << " #" << at;
            EXPECT_EQ(found[at].source, expected[at].source) << row.name << " #" << at;
        }
    }
}

TEST(KPCacheCatalog, OfflineAlbumsAreTheCoverKeysWithTheirCachedPictures)
{
    KPCacheIndex index;
    index.append(KPCacheCatalog::coverKey("A"), {"http://graph/1/picture?access_token=t", "/cache/A", true});
    index.append(KPCacheCatalog::coverKey("B"), {"http://graph/2/picture?access_token=t", "/cache/B", false});
    index.append(KPCacheCatalog::coverKey("Gone"), {"http://graph/3/picture", "/cache/Gone", true});
    index.remove(KPCacheCatalog::coverKey("Gone"), "http://graph/3/picture");
    index.append("A", {small(1), "/cache/s1", true});
    index.append("A", {small(2), "/cache/s2", false});
    index.append("A_original", {large(1), "/cache/l1", true});
    // One path component: a photo key, never an album, even when named like one.
    index.append("Album", {small(9), "/cache/s9", true});
    index.append("Album/x/y", {small(8), "/cache/s8", true});

    const std::vector<KPCacheCatalog::Album> albums = KPCacheCatalog::albums(index);
    // Gone's cover entry was removed, and the Album and Album/x/y keys are not cover keys, so only
    // A and B remain.
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[0].name, "A");
    EXPECT_EQ(albums[0].coverURL, "http://graph/1/picture?access_token=t");
    // Both of A's small pictures are counted, including the unfinished one; the A_original entry
    // is not.
    EXPECT_EQ(albums[0].count, 2u);
    EXPECT_EQ(albums[1].name, "B");
    // B is listed with a count of 0 because its cover entry exists, even though it is unfinished.
    EXPECT_EQ(albums[1].count, 0u);
}

TEST(KPCacheIndex, TheLinkToTheFullSizePhotoIsWrittenAndOldIndexesReadWithout)
{
    KPCacheIndex index;
    index.append("A", {small(1), "/cache/s1", true, large(1)});
    index.append("A", {small(2), "/cache/s2", false});
    const std::string written = KPCacheIndex::serialize(index.snapshot());
    EXPECT_EQ(written, PropertyList::serialize(index.toValue()));
    EXPECT_NE(written.find("<key>OriginalURL</key>"), std::string::npos);
    const auto read = KPCacheIndex::read(bytesOf(written), "/cache");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->index.entries("A"), index.entries("A"));

    const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>A</key>"
                            "<array><dict><key>URL</key><string>u</string><key>FilePath</key><string>f</string>"
                            "<key>Finished</key><true/></dict></array></dict></plist>";
    const auto legacy = KPCacheIndex::read(bytesOf(old), "/cache");
    ASSERT_TRUE(legacy);
    // The old entry has no OriginalURL key, so it reads with an empty link; its relative path f is
    // placed under the /cache folder passed to read.
    EXPECT_EQ(legacy->index.entries("A"), (std::vector<KPCacheEntry> {{"u", "/cache/f", true, ""}}));

    // A force-stopped download's entry goes whatever its link.
    EXPECT_TRUE(index.removeExactly("A", {small(1), "/cache/s1", true}));
}

} // namespace
} // namespace orbisend

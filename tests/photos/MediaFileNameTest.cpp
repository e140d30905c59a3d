// The library's first guess from a file's name, before any byte is read.
#include <gtest/gtest.h>

#include "platform/photos/MediaFileName.h"

namespace orbisend::testing {
namespace {

TEST(MediaFileNameTest, ExtensionsInAnyCaseNameTheKindTheContentChecksWouldGive)
{
    const struct {
        const char* name;
        bool media;
        AssetType type;
        const char* extension;
    } rows[] = {
        {"IMG_0001.JPG", true, AssetType::Photo, "JPG"},
        {"holiday.jpeg", true, AssetType::Photo, "JPG"},
        {"scan.Tif", true, AssetType::Photo, "TIFF"},
        {"phone.heif", true, AssetType::Photo, "HEIC"},
        {"clip.MOV", true, AssetType::Video, "MOV"},
        {"clip.tar.mp4", true, AssetType::Video, "MP4"},
        {"notes.txt", false, AssetType::Photo, ""},
        {"IMG_0001.JPG.xmp", false, AssetType::Photo, ""},
        {"jpg", false, AssetType::Photo, ""},
        {".jpg", false, AssetType::Photo, ""},
        {"photo.", false, AssetType::Photo, ""},
        {"photo.jpgx", false, AssetType::Photo, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto named = mediaForFileName(row.name);
        ASSERT_EQ(named.has_value(), row.media);
        if (!named)
            continue;
        EXPECT_EQ(named->type, row.type);
        EXPECT_EQ(named->extension, row.extension);
    }
}

} // namespace
} // namespace orbisend::testing

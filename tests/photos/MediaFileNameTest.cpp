// The library's first guess from a file's name, before any byte is read.
#include <gtest/gtest.h>

#include "platform/photos/MediaFileName.h"

namespace orbisend::testing {
namespace {

TEST(MediaFileNameTest, ExtensionsInAnyCaseNameTheKindTheContentChecksWouldGive)
{
    // media says whether the name is taken as a photo or a video. Type and extension are checked
    // only in that case, with one spelling per format: jpeg and JPG both give JPG, Tif gives TIFF
    // and heif gives HEIC.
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
    // Only the extension after the last dot decides, so clip.tar.mp4 is a video and
    // IMG_0001.JPG.xmp is not media. A name with no stem, an empty extension or a longer suffix is
    // not media either.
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

// A peer's name for a file ends up as one file of one folder, visible and bounded, or as none.
TEST(MediaFileNameTest, NamesFromOutsideAreMadeSafeToCreateInTheLibraryFolder)
{
    // A 300-byte stem: the cut keeps .jpeg whole and shortens the stem to longestKeptFileName - 5
    // bytes.
    const std::string longStem(300, 'a');
    // 150 two-byte characters make 300 bytes. The expected cut rounds longestKeptFileName - 4 down
    // to an even count, so no character is split.
    const std::string longAccents = [] {
        std::string text;
        for (int index = 0; index < 150; ++index)
            text += "\xC3\xA9"; // é, two bytes each
        return text;
    }();
    // Separators of either kind become underscores, leading dots and surrounding blanks go, and
    // control and reordering characters are dropped. A name that ends up empty, or that is not
    // UTF-8, gives empty text.
    const struct {
        const char* what;
        std::string name;
        std::string safe;
    } rows[] = {
        {"plain", "IMG_2100_beach.jpg", "IMG_2100_beach.jpg"},
        {"blanks and accents kept", "Plage d'\xC3\xA9t\xC3\xA9 1.jpg", "Plage d'\xC3\xA9t\xC3\xA9 1.jpg"},
        {"a path is one name", "../../etc/passwd.jpg", "_.._etc_passwd.jpg"},
        {"absolute path", "/home/bob/.bashrc", "_home_bob_.bashrc"},
        {"backslashes", "..\\..\\x.jpg", "_.._x.jpg"},
        {"dot dot", "..", ""},
        {"dot", ".", ""},
        {"hidden", ".hidden.jpg", "hidden.jpg"},
        {"blanks only", "  \t ", ""},
        {"blanks around", "  beach.jpg  ", "beach.jpg"},
        {"control characters", "be\nach\r\x1b[2J.jpg", "beach[2J.jpg"},
        {"NUL inside", std::string("be\0ach.jpg", 10), "beach.jpg"},
        {"reordering mark", "photo\xE2\x80\xAEgpj.exe", "photogpj.exe"},
        {"not UTF-8", "caf\xE9.jpg", ""},
        {"long stem keeps its extension", longStem + ".jpeg", std::string(longestKeptFileName - 5, 'a') + ".jpeg"},
        {"cut between characters", longAccents + ".jpg",
            longAccents.substr(0, (longestKeptFileName - 4) / 2 * 2) + ".jpg"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string safe = sanitizedFileName(row.name);
        EXPECT_EQ(safe, row.safe);
        // Every result fits within longestKeptFileName bytes.
        EXPECT_LE(safe.size(), longestKeptFileName);
    }
}

TEST(MediaFileNameTest, AKeptNameGetsTheContentsExtensionOnlyWhenItNamesNoneOfItsKind)
{
    // A name keeps its own extension when that extension belongs to the content's kind, such as
    // .png for JPG content or .mov for MP4. Otherwise the content's extension is appended in lower
    // case, even after an extension of another kind.
    EXPECT_EQ(fileNameForContent("IMG_2100_beach.jpg", AssetType::Photo, "JPG"), "IMG_2100_beach.jpg");
    EXPECT_EQ(fileNameForContent("scan.png", AssetType::Photo, "JPG"), "scan.png");
    EXPECT_EQ(fileNameForContent("clip.mov", AssetType::Video, "MP4"), "clip.mov");
    EXPECT_EQ(fileNameForContent("run.sh", AssetType::Photo, "JPG"), "run.sh.jpg");
    EXPECT_EQ(fileNameForContent("beach", AssetType::Photo, "PNG"), "beach.png");
    EXPECT_EQ(fileNameForContent("clip.jpg", AssetType::Video, "MP4"), "clip.jpg.mp4");

    // Number 1 leaves the name unchanged. Higher numbers go in parentheses just before the last
    // extension.
    EXPECT_EQ(numberedFileName("IMG_2100_beach.jpg", 1), "IMG_2100_beach.jpg");
    EXPECT_EQ(numberedFileName("IMG_2100_beach.jpg", 2), "IMG_2100_beach (2).jpg");
    EXPECT_EQ(numberedFileName("a.tar.mp4", 3), "a.tar (3).mp4");
}

} // namespace
} // namespace orbisend::testing

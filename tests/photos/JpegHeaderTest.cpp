/*
 * Builds JPEG byte streams one segment at a time and checks what readJpegHeader makes of them. For
 * a stream it accepts, the tests check the shown size, whether the stream is marked decodable, the
 * orientation and thumbnail taken from an EXIF block, the comment segments and the offset of the
 * scan. For a stream it refuses, they check the fault it returns. The file tests encode real
 * pictures, put an EXIF block right after SOI with photoWithExif and write them to a temporary
 * folder. They then check which source the thumbnail decode uses, how it turns the result upright,
 * and how JpegFileHead grows its read up to a limit. Solid colours make visible where the decoded
 * pixels came from.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "PhotoLibraryTestSupport.h"
#include "platform/media/ExifData.h"
#include "platform/media/ImageOrientation.h"
#include "platform/media/JpegFileHead.h"
#include "platform/media/JpegHeader.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend::testing {
namespace {

// Concatenates the parts in order; an empty list gives empty data.
Data joined(std::initializer_list<Data> parts)
{
    Data out;
    for (const Data& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The big-endian 16-bit length counts its own two bytes but not the marker, so a 6-byte body gets
// length 8. Callers keep bodies at or below 65533 bytes so that the length fits.
Data segment(std::uint8_t marker, const Data& body)
{
    const std::size_t length = body.size() + 2;
    return joined({{0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)}, body});
}

// The frame body holds precision, then height and width as big-endian 16-bit values, then the
// component count. Three bytes follow per component: an id counted from 1, sampling 0x11 and table
// 0. The defaults give an 8-bit, three-component frame.
Data frame(std::uint8_t marker, int width, int height, int precision = 8, int components = 3)
{
    Data body {std::uint8_t(precision), std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
        std::uint8_t(width), std::uint8_t(components)};
    for (int component = 1; component <= components; ++component)
        body.insert(body.end(), {std::uint8_t(component), 0x11, 0});
    return segment(marker, body);
}

const Data startOfImage {0xFF, 0xD8};
// A minimal one-component scan header. The walk is expected to stop at this marker, so every built
// stream ends with it.
const Data scan = segment(0xDA, {1, 1, 0, 0, 63, 0});
const Data baseline = frame(0xC0, 640, 480);
// Just enough of a JPEG for the walk: SOI, then what matters to it.
const Data fakeThumbnail = joined({startOfImage, frame(0xC0, 160, 120), scan});

// An EXIF block as cameras lay it out: TIFF header, IFD0 with the orientation, IFD1 pointing at
// the thumbnail behind it. The optional fields break one thing each.
struct ExifLayout {
    bool bigEndian = false;
    int orientation = 1;
    Data thumbnail = fakeThumbnail;
    // Empty means the mark that matches bigEndian; any other text is written exactly as given.
    std::string byteOrderMark;
    // An unset field keeps the regular layout written by tiffBlock; setting one changes only that
    // field.
    std::optional<std::uint32_t> firstDirectory;
    std::optional<std::uint32_t> secondDirectory;
    std::optional<std::uint32_t> linkAfterSecond;
    std::optional<std::uint32_t> thumbnailLength;
    // Replaces IFD0's entry count while the single entry is still written.
    std::optional<std::uint16_t> firstCount;
};

// Offsets count from the block's own first byte. The 8-byte header comes first, then IFD0 at 8
// (count, one 12-byte entry, link). IFD1 follows at 8 + 2 + 12 + 4 = 26 (count, two entries,
// link), and the thumbnail starts at 26 + 2 + 24 + 4 = 56.
Data tiffBlock(const ExifLayout& layout)
{
    Data out;
    // Writes the low bytes of value in the layout's byte order: put(42, 2) gives 2A 00
    // little-endian and 00 2A big-endian.
    auto put = [&](std::uint32_t value, int bytes) {
        for (int index = 0; index < bytes; ++index) {
            const int shift = layout.bigEndian ? 8 * (bytes - 1 - index) : 8 * index;
            out.push_back(std::uint8_t(value >> shift));
        }
    };
    // A 12-byte IFD entry with count 1. A type-3 (SHORT) value fills the first two bytes of the
    // 4-byte value field and zeros pad the rest; a type-4 (LONG) value fills all four.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put(tag, 2);
        put(type, 2);
        put(1, 4);
        if (type == 3) {
            put(value, 2);
            put(0, 2);
        } else {
            put(value, 4);
        }
    };
    const std::string mark = !layout.byteOrderMark.empty() ? layout.byteOrderMark : layout.bigEndian ? "MM" : "II";
    out.insert(out.end(), mark.begin(), mark.end());
    put(42, 2);
    constexpr std::uint32_t first = 8;
    constexpr std::uint32_t second = first + 2 + 12 + 4;
    constexpr std::uint32_t thumbnail = second + 2 + 2 * 12 + 4;
    put(layout.firstDirectory.value_or(first), 4);
    put(layout.firstCount.value_or(1), 2);
    // Tag 0x0112 carries the orientation as a SHORT, so values outside 1..8 can be written too.
    entry(0x0112, 3, std::uint32_t(layout.orientation));
    put(layout.secondDirectory.value_or(second), 4);
    put(2, 2);
    // Tags 0x0201 and 0x0202 give the thumbnail's offset and length. The offset stays 56 even when
    // thumbnailLength is overridden.
    entry(0x0201, 4, thumbnail);
    entry(0x0202, 4, layout.thumbnailLength.value_or(std::uint32_t(layout.thumbnail.size())));
    // IFD1's next-directory link: 0 ends the chain, while 8 points back at IFD0.
    put(layout.linkAfterSecond.value_or(0), 4);
    out.insert(out.end(), layout.thumbnail.begin(), layout.thumbnail.end());
    return out;
}

Data exifSegment(const ExifLayout& layout)
{
    // APP1 with the six-byte Exif identifier in front of the TIFF block.
    return segment(0xE1, joined({{'E', 'x', 'i', 'f', 0, 0}, tiffBlock(layout)}));
}

// A COM segment holding length fill bytes; commentSegment(0) is 4 bytes long.
Data commentSegment(std::size_t length, std::uint8_t fill = 'x') { return segment(0xFE, Data(length, fill)); }

TEST(JpegHeader, WalksTheMarkersToTheScanAndRefusesWhatDoesNotHold)
{
    // withExif is also cut to 40 bytes below. SOI (2), the APP1 marker and length (4) and the
    // identifier (6) leave 28 bytes of the TIFF block, well inside the segment's declared length.
    const Data withExif = joined({startOfImage, exifSegment({}), baseline, scan});
    Data manyComments = startOfImage;
    const Data emptyComment = commentSegment(0);
    // 5000 empty comments make 20000 bytes of segments before the frame; the walk is expected to
    // refuse this as Damaged.
    for (int index = 0; index < 5000; ++index)
        manyComments.insert(manyComments.end(), emptyComment.begin(), emptyComment.end());
    manyComments = joined({manyComments, baseline, scan});
    // The defaults describe an upright 640x480 baseline picture without a thumbnail. When fault is
    // set, only the fault is checked.
    struct Case {
        const char* name;
        Data bytes;
        std::optional<JpegHeaderFault> fault;
        int shownWidth = 640;
        int shownHeight = 480;
        bool decodable = true;
        int orientation = 1;
        bool thumbnail = false;
    };
    // Orientations 6 and 8 swap the shown width and height. An orientation outside 1..8 reads as 1
    // and keeps the thumbnail. Frames left to Qt keep their size but clear decodable, and a zero
    // height stays zero. A broken IFD1, or an IFD1 that links back to IFD0, keeps IFD0's
    // orientation but loses the thumbnail.
    const Case cases[] = {
        {"EXIF thumbnail, little-endian", withExif, {}, 640, 480, true, 1, true},
        {"EXIF thumbnail, big-endian, turned a quarter",
            joined({startOfImage, exifSegment({.bigEndian = true, .orientation = 6}), baseline, scan}), {}, 480, 640,
            true, 6, true},
        {"no EXIF", joined({startOfImage, baseline, scan})},
        {"frame before the EXIF block", joined({startOfImage, baseline, exifSegment({}), scan}), {}, 640, 480, true, 1,
            true},
        {"progressive", joined({startOfImage, frame(0xC2, 640, 480), scan})},
        {"grey", joined({startOfImage, frame(0xC0, 640, 480, 8, 1), scan})},
        {"fill bytes and a restart marker before a segment",
            joined({startOfImage, {0xFF, 0xFF, 0xFF, 0xD0}, baseline, scan})},
        {"lossless is left to Qt", joined({startOfImage, frame(0xC3, 640, 480), scan}), {}, 640, 480, false},
        {"arithmetic coding is left to Qt", joined({startOfImage, frame(0xC9, 640, 480), scan}), {}, 640, 480, false},
        {"12-bit samples are left to Qt", joined({startOfImage, frame(0xC1, 640, 480, 12), scan}), {}, 640, 480, false},
        {"height from a later DNL is left to Qt", joined({startOfImage, frame(0xC0, 640, 0), scan}), {}, 640, 0, false},
        {"two components", joined({startOfImage, frame(0xC0, 640, 480, 8, 2), scan}), {}, 640, 480, false},

        // The picture stands; only the EXIF block's thumbnail or orientation is lost.
        {"IFD0 offset past the end", joined({startOfImage, exifSegment({.firstDirectory = 5000}), baseline, scan})},
        {"IFD0 with more entries than the block holds",
            joined({startOfImage, exifSegment({.orientation = 6, .firstCount = 0xFFFF}), baseline, scan})},
        {"wrong byte-order mark", joined({startOfImage, exifSegment({.byteOrderMark = "IM"}), baseline, scan})},
        {"IFD1 offset past the end",
            joined({startOfImage, exifSegment({.orientation = 3, .secondDirectory = 9000}), baseline, scan}), {}, 640,
            480, true, 3},
        {"IFD1 is IFD0 again",
            joined({startOfImage, exifSegment({.orientation = 3, .secondDirectory = 8}), baseline, scan}), {}, 640, 480,
            true, 3},
        {"IFD1 links back to IFD0",
            joined({startOfImage, exifSegment({.orientation = 8, .linkAfterSecond = 8}), baseline, scan}), {}, 480, 640,
            true, 8},
        {"thumbnail length past the end",
            joined({startOfImage, exifSegment({.thumbnailLength = 100000}), baseline, scan})},
        {"thumbnail that is no JPEG", joined({startOfImage, exifSegment({.thumbnail = Data(40, 7)}), baseline, scan})},
        {"orientation out of range", joined({startOfImage, exifSegment({.orientation = 9}), baseline, scan}), {}, 640,
            480, true, 1, true},

        {"no SOI", joined({baseline, scan}), JpegHeaderFault::NotJpeg},
        {"empty", {}, JpegHeaderFault::NotJpeg},
        {"truncated APP1", Data(withExif.begin(), withExif.begin() + 40), JpegHeaderFault::Truncated},
        {"ends before the scan", joined({startOfImage, baseline}), JpegHeaderFault::Truncated},
        {"ends in a length", joined({startOfImage, {0xFF, 0xC0, 0x00}}), JpegHeaderFault::Truncated},
        {"ends in fill bytes", joined({startOfImage, {0xFF, 0xFF}}), JpegHeaderFault::Truncated},
        {"scan before any frame", joined({startOfImage, scan, baseline}), JpegHeaderFault::Damaged},
        {"two frames", joined({startOfImage, baseline, baseline, scan}), JpegHeaderFault::Damaged},
        {"end of image before the scan", joined({startOfImage, {0xFF, 0xD9}, baseline, scan}),
            JpegHeaderFault::Damaged},
        {"segment length below its own size", joined({startOfImage, {0xFF, 0xE0, 0x00, 0x01}, baseline, scan}),
            JpegHeaderFault::Damaged},
        {"bytes between segments", joined({startOfImage, {0x00}, baseline, scan}), JpegHeaderFault::Damaged},
        {"thousands of empty comments", manyComments, JpegHeaderFault::Damaged},
        {"frame shorter than its components", joined({startOfImage, segment(0xC0, {8, 1, 0, 1, 0, 3}), scan}),
            JpegHeaderFault::Damaged},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const JpegHeaderReading reading = readJpegHeader(row.bytes);
        if (row.fault) {
            ASSERT_TRUE(std::holds_alternative<JpegHeaderFault>(reading));
            EXPECT_EQ(std::get<JpegHeaderFault>(reading), *row.fault);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<JpegHeader>(reading));
        const JpegHeader& header = std::get<JpegHeader>(reading);
        EXPECT_EQ(header.shownWidth(), row.shownWidth);
        EXPECT_EQ(header.shownHeight(), row.shownHeight);
        EXPECT_EQ(header.decodable, row.decodable);
        EXPECT_EQ(header.orientation, row.orientation);
        // The thumbnail must match the embedded bytes exactly, not merely be present.
        if (row.thumbnail)
            EXPECT_TRUE(std::ranges::equal(header.exifThumbnail, fakeThumbnail));
        else
            EXPECT_TRUE(header.exifThumbnail.empty());
        // Every stream here ends with the scan, so scanStart must be the offset of its marker.
        EXPECT_EQ(header.scanStart, row.bytes.size() - scan.size());
    }
}

TEST(JpegHeader, ListsCommentSegmentsWhereverTheyStand)
{
    const Data first = commentSegment(10);
    const Data second = commentSegment(300);
    const Data bytes = joined({startOfImage, first, exifSegment({}), baseline, second, scan});
    const JpegHeaderReading reading = readJpegHeader(bytes);
    ASSERT_TRUE(std::holds_alternative<JpegHeader>(reading));
    const auto& comments = std::get<JpegHeader>(reading).comments;
    // Comments are found both before the EXIF block and between the frame and the scan.
    ASSERT_EQ(comments.size(), 2u);
    // The offset is that of the segment's marker, and the size covers marker, length and body, so
    // the first comment starts right after the 2-byte SOI.
    EXPECT_EQ(comments[0].offset, 2u);
    EXPECT_EQ(comments[0].size, first.size());
    // The second comment ends where the scan begins, so it starts the scan's size plus its own
    // size before the end.
    EXPECT_EQ(comments[1].offset, bytes.size() - scan.size() - second.size());
    EXPECT_EQ(comments[1].size, second.size());
}

// An opaque picture of one colour, stored as row-major RGBA.
Image solidImage(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    Image image;
    image.width = width;
    image.height = height;
    for (int index = 0; index < width * height; ++index)
        image.rgba.insert(image.rgba.end(), {red, green, blue, 255});
    return image;
}

// A real photo as Qt writes it, with an EXIF block in front holding a thumbnail.
Data photoWithExif(const Data& photo, const ExifLayout& layout)
{
    // Keeps the photo's SOI and places the APP1 directly after it, so the EXIF block comes before
    // every segment the encoder wrote.
    Data out(photo.begin(), photo.begin() + 2);
    const Data exif = exifSegment(layout);
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), photo.begin() + 2, photo.end());
    return out;
}

class JpegFiles : public ::testing::Test {
protected:
    // Writes the bytes to a file of that name in the fixture's folder, replacing an earlier file
    // of that name, and returns the path.
    std::string write(const std::string& name, const Data& bytes)
    {
        const auto file = m_folder.path() / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file.string();
    }

    // True when every pixel is strongly red with little green or blue; the margins absorb JPEG's
    // colour error. An empty image counts as red.
    static bool isRed(const Image& image)
    {
        for (std::size_t index = 0; index < image.rgba.size(); index += 4) {
            if (image.rgba[index] < 200 || image.rgba[index + 1] > 60 || image.rgba[index + 2] > 60)
                return false;
        }
        return true;
    }

private:
    TemporaryFolder m_folder;
};

TEST_F(JpegFiles, SmallTilesComeFromTheEmbeddedThumbnailWhenItIsLargeEnough)
{
    // The thumbnail is plain red, so what came from it shows.
    const Data thumbnail = encodeJPEG(solidImage(160, 120, 255, 0, 0), 90);
    const Data photo = encodeJPEG(makeTestImage(1280, 960), 85);
    const std::string upright = write("upright.jpg", photoWithExif(photo, {.thumbnail = thumbnail}));
    const std::string turned
        = write("turned.jpg", photoWithExif(photo, {.bigEndian = true, .orientation = 6, .thumbnail = thumbnail}));

    const auto small = decodeImageFileForThumbnail(upright, 75);
    ASSERT_TRUE(small.ok());
    // At the smallest DCT scale that keeps 75, 5/8: no rescale after.
    EXPECT_EQ(small->width, 100);
    EXPECT_EQ(small->height, 75);
    EXPECT_TRUE(isRed(*small));

    // Orientation 6 turns the result a quarter, so the same 100x75 comes out as 75x100.
    const auto turnedSmall = decodeImageFileForThumbnail(turned, 75);
    ASSERT_TRUE(turnedSmall.ok());
    EXPECT_EQ(turnedSmall->width, 75);
    EXPECT_EQ(turnedSmall->height, 100);

    // Wider than the thumbnail's shorter side: the photo itself, decoded at 1/4 and upright.
    const auto larger = decodeImageFileForThumbnail(turned, 130);
    ASSERT_TRUE(larger.ok());
    EXPECT_FALSE(isRed(*larger));
    // 1280x960 at 1/4 is 320x240, and the turn makes it 240x320.
    EXPECT_EQ(larger->width, 240);
    EXPECT_EQ(larger->height, 320);

    // The size-only decode never takes the thumbnail.
    const auto decoded = decodeImageFileForSize(upright, 75);
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(isRed(*decoded));
}

// A camera's photo without an embedded thumbnail is decoded at the smallest DCT scale that keeps
// the thumbnail's side, and turned upright. The top half is red, the bottom half blue, so the
// turn shows.
TEST_F(JpegFiles, ALargePhotoWithoutAThumbnailIsDecodedSmallAndUpright)
{
    struct Case {
        const char* name;
        int width, height, orientation;
        int expectedWidth, expectedHeight;
        // Where the stored top (red) ends up.
        enum class Red { Top, Bottom, Left, Right } red;
    };
    // Each size is the smallest eighths scale whose shorter side reaches 150. 1600x1200 at 1/8
    // gives 200x150. 4000x3000 at 1/8 gives 500x375, shown turned as 375x500. 1280x960 at 1/8
    // would be 120 rows high, so 1/4 gives 320x240. 3000x4000 at 1/8 is 375x500, turned left to
    // 500x375.
    const Case cases[] = {
        {"camera_4_3", 1600, 1200, 1, 200, 150, Case::Red::Top},
        {"twelve_megapixels_turned_right", 4000, 3000, 6, 375, 500, Case::Red::Right},
        {"upside_down_needs_a_quarter", 1280, 960, 3, 320, 240, Case::Red::Bottom},
        {"portrait_turned_left", 3000, 4000, 8, 500, 375, Case::Red::Left},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Blue everywhere, then red over the first half of the pixel bytes. With these even
        // heights, that is exactly the top half of the rows.
        Image halves = solidImage(row.width, row.height, 0, 0, 255);
        for (std::size_t index = 0; index < halves.rgba.size() / 2; index += 4) {
            halves.rgba[index] = 255;
            halves.rgba[index + 2] = 0;
        }
        const std::string path = write(std::string(row.name) + ".jpg",
            photoWithExif(encodeJPEG(halves, 80), {.orientation = row.orientation, .thumbnail = {}}));
        const auto decoded = decodeImageFileForThumbnail(path, 150);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded->width, row.expectedWidth);
        EXPECT_EQ(decoded->height, row.expectedHeight);
        const auto redAt = [&](int x, int y) {
            const std::size_t at = (std::size_t(y) * decoded->width + x) * 4;
            return decoded->rgba[at] > 200 && decoded->rgba[at + 2] < 60;
        };
        const int right = decoded->width - 1;
        const int bottom = decoded->height - 1;
        // A pixel is red when its red channel is high and its blue low; a side counts as red when
        // both of its corners are.
        const bool redTop = redAt(0, 0) && redAt(right, 0);
        const bool redBottom = redAt(0, bottom) && redAt(right, bottom);
        const bool redLeft = redAt(0, 0) && redAt(0, bottom);
        const bool redRight = redAt(right, 0) && redAt(right, bottom);
        // Exactly one side must be red: orientation 3 moves the red to the bottom, 6 to the right
        // and 8 to the left.
        EXPECT_EQ(redTop, row.red == Case::Red::Top);
        EXPECT_EQ(redBottom, row.red == Case::Red::Bottom);
        EXPECT_EQ(redLeft, row.red == Case::Red::Left);
        EXPECT_EQ(redRight, row.red == Case::Red::Right);
    }
}

TEST_F(JpegFiles, ALetterboxedThumbnailIsCutToThePhotosAspect)
{
    // 16:9 in 4:3: red in the middle 160x90, black bars of 15 above and below.
    Image letterboxed = solidImage(160, 120, 0, 0, 0);
    // Rows 15 to 104 are red: a 160x90 band, which is the photo's 16:9 shape inside the 4:3
    // thumbnail.
    for (int y = 15; y < 105; ++y) {
        for (int x = 0; x < 160; ++x) {
            letterboxed.rgba[(std::size_t(y) * 160 + x) * 4] = 255;
        }
    }
    const std::string wide = write("wide.jpg",
        photoWithExif(encodeJPEG(makeTestImage(1600, 900), 85), {.thumbnail = encodeJPEG(letterboxed, 95)}));
    const auto small = decodeImageFileForThumbnail(wide, 75);
    ASSERT_TRUE(small.ok());
    // Decoded at 7/8: the cut keeps the photo's aspect and at least the side asked.
    EXPECT_EQ(small->width, 140);
    EXPECT_EQ(small->height, 79);
    // The outer rows may take a little of the bar's edge in the JPEG's blocks.
    const Image inner = croppedToAspect(*small, 160, 80);
    EXPECT_TRUE(isRed(inner));
    // 90 rows left: not enough for 100.
    const auto larger = decodeImageFileForThumbnail(wide, 100);
    ASSERT_TRUE(larger.ok());
    EXPECT_FALSE(isRed(*larger));
}

TEST(ImageOrientation, TurnsAsQtDoesForEachEXIFOrientation)
{
    const Data photo = encodeJPEG(makeTestImage(48, 32), 90);
    const auto stored = decodeImage(photo);
    ASSERT_TRUE(stored.ok());
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // Without a thumbnail, Qt reads the orientation and turns the picture itself.
        const auto byQt = decodeImage(photoWithExif(photo, {.orientation = orientation, .thumbnail = {}}));
        ASSERT_TRUE(byQt.ok());
        // Compares whole images, so for each of the eight orientations orientedImage must match
        // Qt's flips and turns pixel for pixel.
        EXPECT_EQ(orientedImage(*stored, orientation), *byQt);
    }
    // 0 lies outside EXIF's 1..8 and leaves the picture as stored.
    EXPECT_EQ(orientedImage(*stored, 0), *stored);
}

TEST_F(JpegFiles, CommentsAreLeftOutOfTheDecodeWithoutChangingAPixel)
{
    const Data photo = encodeJPEG(makeTestImage(400, 300), 85);
    Data commented = photoWithExif(photo, {.orientation = 6});
    const Data before = commentSegment(60000, 0xC3);
    const Data after = commentSegment(17, ' ');
    commented.insert(commented.begin() + 2, before.begin(), before.end());
    // The header is read after the 60000-byte comment is already in place, so scanStart points at
    // the scan in this stream and the second comment lands right before it.
    const JpegHeaderReading reading = readJpegHeader(commented);
    ASSERT_TRUE(std::holds_alternative<JpegHeader>(reading));
    commented.insert(
        commented.begin() + std::ptrdiff_t(std::get<JpegHeader>(reading).scanStart), after.begin(), after.end());

    // The reference is the same photo and EXIF block without comments, decoded by Qt.
    const auto plain = decodeImage(photoWithExif(photo, {.orientation = 6}));
    ASSERT_TRUE(plain.ok());
    // Whether decoded from memory or from a file, the result must equal the reference pixel for
    // pixel, orientation included.
    const auto fromData = decodeImageForSize(commented, 0);
    ASSERT_TRUE(fromData.ok());
    EXPECT_EQ(*fromData, *plain);
    const auto fromFile = decodeImageFileForSize(write("commented.jpg", commented), 0);
    ASSERT_TRUE(fromFile.ok());
    EXPECT_EQ(*fromFile, *plain);
}

TEST_F(JpegFiles, ReadableMeansADecoderTakesItWithOrWithoutTheWalk)
{
    const Data photo = encodeJPEG(makeTestImage(64, 48), 85);
    // A header longer than the walk reads from a file: Qt answers.
    Data longHeader = photo;
    for (int index = 0; index < 20; ++index) {
        const Data comment = commentSegment(60000);
        // Twenty segments of 60004 bytes, about 1.2 MB, all placed before the encoder's own
        // segments.
        longHeader.insert(longHeader.begin() + 2, comment.begin(), comment.end());
    }
    struct Case {
        const char* name;
        Data bytes;
        bool readable;
    };
    const Case cases[] = {
        {"JPEG with EXIF", photoWithExif(photo, {}), true},
        {"JPEG with a large EXIF block", photoWithExif(photo, {.thumbnail = Data(40000, 1)}), true},
        {"header beyond a megabyte", longHeader, true},
        {"PNG", encodePNG(makeTestImage(8, 8)), true},
        {"JPEG cut in its header", Data(photo.begin(), photo.begin() + 100), false},
        {"SOI alone", startOfImage, false},
        {"text", Data(100, 'a'), false},
    };
    // For every row, the answer for the bytes in memory and the answer for the same bytes in a
    // file must agree.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(imageDataIsReadable(row.bytes), row.readable);
        EXPECT_EQ(imageFileIsReadable(write("file", row.bytes)), row.readable);
    }
    // An empty file is not readable.
    EXPECT_FALSE(imageFileIsReadable(write("empty", {})));
}

TEST_F(JpegFiles, FileHeadsGrowToTheScanAndStopAtAMegabyte)
{
    const Data photo = encodeJPEG(makeTestImage(64, 48), 85);
    // A thumbnail that ends past the first read.
    Data bigThumbnail = encodeJPEG(makeTestImage(60, 40), 100);
    // Zero padding makes the thumbnail 40000 bytes, so the EXIF block ends beyond
    // JpegFileHead::firstRead. The head must then read further to reach the scan.
    bigThumbnail.resize(40000, 0);
    const auto head = JpegFileHead::read(write("big-exif.jpg", photoWithExif(photo, {.thumbnail = bigThumbnail})));
    ASSERT_TRUE(head.has_value());
    // The head grew past the first read, and the thumbnail came through whole, padding included.
    EXPECT_GT(head->bytes().size(), JpegFileHead::firstRead);
    EXPECT_TRUE(std::ranges::equal(head->header().exifThumbnail, bigThumbnail));

    Data longHeader = photo;
    const Data comment = commentSegment(65000);
    // Each 65000-byte comment stays under the 16-bit length limit. They are added until the header
    // runs more than 1000 bytes past largestHead, and read then gives no head at all rather than a
    // partial one.
    while (longHeader.size() < JpegFileHead::largestHead + 1000)
        longHeader.insert(longHeader.begin() + 2, comment.begin(), comment.end());
    EXPECT_FALSE(JpegFileHead::read(write("long.jpg", longHeader)).has_value());
    // A photo cut off inside its header gives no head either.
    EXPECT_FALSE(JpegFileHead::read(write("cut.jpg", Data(photo.begin(), photo.begin() + 100))).has_value());
}

} // namespace
} // namespace orbisend::testing

/*
 * Checks the media helpers beneath the photo library: telling image and video formats apart by
 * their first bytes, lossless PNG writing, the literal-only deflate read back by zlib, square
 * centre-cropped thumbnails and reduced-size JPEG decoding. It also reads a movie's length from
 * its ISO box structure. The movie tests build boxes by hand with box and movieHeader and serve
 * them from memory through a read callback, so each broken layout can be tried without a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <utility>
#include <zlib.h>

#include "PhotoLibraryTestSupport.h"
#include "platform/media/LiteralDeflate.h"
#include "platform/media/MediaContent.h"
#include "platform/media/MovieDuration.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend::testing {
namespace {

Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

TEST(MediaContent, TellsFormatsByTheirFirstBytes)
{
    // image and video hold the extension each check should give, empty for none; no input is
    // expected to get both.
    struct Case {
        const char* name;
        Data head;
        const char* image;
        const char* video;
    };
    // The ftyp cases carry the box size in their first four bytes. short ftyp claims 24 bytes but
    // stops after 8. old mov has no ftyp and starts with wide and mdat boxes. An unknown major
    // brand counts as MP4 when mp42 is among its compatible brands, while the heic brand is an
    // image.
    const Case cases[] = {
        {"jpeg", encodeJPEG(makeTestImage(4, 4)), "JPG", ""},
        {"png", encodePNG(makeTestImage(4, 4)), "PNG", ""},
        {"gif", bytesOf("GIF89a\x01\x00\x01\x00"), "GIF", ""},
        {"mp4",
            bytesOf(std::string("\0\0\0\x18"
                                "ftypisom\0\0\x02\0isommp41",
                24)),
            "", "MP4"},
        {"mov",
            bytesOf(std::string("\0\0\0\x14"
                                "ftypqt  \0\0\x02\0qt  ",
                20)),
            "", "MOV"},
        {"old mov",
            bytesOf(std::string("\0\0\0\x08"
                                "wide\0\0\0\0mdat",
                16)),
            "", "MOV"},
        {"m4v",
            bytesOf(std::string("\0\0\0\x18"
                                "ftypM4V \0\0\0\x01M4V M4A ",
                24)),
            "", "M4V"},
        {"3gp",
            bytesOf(std::string("\0\0\0\x14"
                                "ftyp3gp4\0\0\0\0isom",
                20)),
            "", "3GP"},
        {"odd brand with mp4 compatibility",
            bytesOf(std::string("\0\0\0\x18"
                                "ftypXAVC\0\0\0\0XAVCmp42",
                24)),
            "", "MP4"},
        {"heic is a photo",
            bytesOf(std::string("\0\0\0\x18"
                                "ftypheic\0\0\0\0mif1heic",
                24)),
            "HEIC", ""},
        {"text", bytesOf("just words"), "", ""},
        {"empty", {}, "", ""},
        {"short ftyp",
            bytesOf(std::string("\0\0\0\x18"
                                "ftyp",
                8)),
            "", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(imageExtensionForContent(row.head), row.image);
        EXPECT_EQ(videoExtensionForContent(row.head), row.video);
    }
}

TEST(ImageCodecs, PNGRoundTripsExactly)
{
    Image translucent = makeTestImage(5, 3);
    // Pixel 0 becomes fully transparent and pixel 1 half transparent.
    translucent.rgba[3] = 0;
    translucent.rgba[7] = 128;
    // Only the last of an odd number of pixels, which the fast writer's opacity test takes alone.
    Image lastTranslucent = makeTestImage(5, 3);
    lastTranslucent.rgba.back() = 128;
    // Both writers, opaque pictures (written as RGB by the fast one) and translucent ones.
    for (const Image& image : {makeTestImage(33, 17), makeTestImage(1, 1), translucent, lastTranslucent}) {
        for (const Data& encoded : {encodePNG(image), encodeFastPNG(image)}) {
            const auto decoded = decodeImage(encoded);
            ASSERT_TRUE(decoded.ok());
            // Fully transparent pixels may come back with other colour values.
            if (image == translucent)
                EXPECT_EQ(decoded->rgba[7], 128);
            else
                EXPECT_EQ(*decoded, image);
        }
    }
    // An empty image encodes to no bytes, and arbitrary text does not decode.
    EXPECT_TRUE(encodeFastPNG(Image {}).empty());
    EXPECT_FALSE(decodeImage(bytesOf("not an image")).ok());
}

// The literal-only deflate of the thumbnails' PNGs, read back by zlib: empty and one-byte
// inputs, one value only, all values alike, counts skewed enough that a plain Huffman code would
// be longer than deflate allows, and noise that is not worth coding.
TEST(LiteralDeflate, ZlibReadsBackEveryKindOfInput)
{
    // A fixed seed makes the noise and the photo-like bytes the same on every run.
    std::mt19937 random(7);
    const auto noise = [&](std::size_t size) {
        Data bytes(size);
        for (std::uint8_t& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        return bytes;
    };
    Data skewed;
    // Counts growing like Fibonacci numbers make a Huffman tree as deep as there are symbols.
    for (std::size_t symbol = 0, previous = 1, count = 1; symbol < 24; ++symbol) {
        // Counts run 1, 1, 2, 3, 5, and so on for symbols 0 to 23, so the last symbol alone
        // appears 46368 times.
        skewed.insert(skewed.end(), count, static_cast<std::uint8_t>(symbol));
        count = std::exchange(previous, previous + count);
    }
    Data photoLike(50000);
    for (std::uint8_t& byte : photoLike)
        byte = static_cast<std::uint8_t>(std::lround(std::normal_distribution<>(0.0, 6.0)(random)));
    const struct {
        const char* name;
        Data bytes;
        bool smaller;
    } cases[] = {
        {"nothing", {}, false},
        {"one byte", {42}, false},
        {"one value", Data(100000, 7), true},
        {"two values",
            [] {
                Data bytes(3000, 1);
                bytes[1500] = 2;
                return bytes;
            }(),
            true},
        {"skewed counts", skewed, true},
        {"photo-like differences", photoLike, true},
        {"noise", noise(200000), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Data deflated = deflateLiterals(row.bytes);
        // One spare byte: an output one byte longer than the input still fits and then fails the
        // comparison, while anything longer makes uncompress fail.
        Data inflated(row.bytes.size() + 1);
        uLongf length = inflated.size();
        ASSERT_EQ(::uncompress(inflated.data(), &length, deflated.data(), deflated.size()), Z_OK);
        inflated.resize(length);
        EXPECT_EQ(inflated, row.bytes);
        // Compressible inputs must save at least a tenth of their size.
        if (row.smaller)
            EXPECT_LT(deflated.size(), row.bytes.size() * 9 / 10);
        else
            EXPECT_LE(deflated.size(), row.bytes.size() + row.bytes.size() / 65535 * 5 + 16);
    }
}

TEST(ImageCodecs, SquareThumbnailFillsAndCropsTheCentre)
{
    // Left third red, middle third green, right third blue: a centre crop of a wide picture is green.
    Image wide;
    wide.width = 300;
    wide.height = 100;
    wide.rgba.resize(300 * 100 * 4);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 300; ++x) {
            std::uint8_t* pixel = wide.rgba.data() + (y * 300 + x) * 4;
            pixel[0] = x < 100 ? 255 : 0;
            pixel[1] = x >= 100 && x < 200 ? 255 : 0;
            pixel[2] = x >= 200 ? 255 : 0;
            pixel[3] = 255;
        }
    }
    // The centre 100x100 of the 300x100 picture is the green third, scaled to 50x50; row 25 is
    // checked at its left edge, middle and right edge.
    const Image thumbnail = squareThumbnail(wide, 50);
    ASSERT_EQ(thumbnail.width, 50);
    ASSERT_EQ(thumbnail.height, 50);
    for (const int x : {0, 25, 49}) {
        const std::uint8_t* pixel = thumbnail.rgba.data() + (25 * 50 + x) * 4;
        EXPECT_LT(pixel[0], 30) << x;
        EXPECT_GT(pixel[1], 220) << x;
    }
    // A tall 40x400 picture still gives exactly 150x150, and empty input gives an empty image.
    const Image tall = squareThumbnail(makeTestImage(40, 400), 150);
    EXPECT_EQ(tall.width, 150);
    EXPECT_EQ(tall.height, 150);
    EXPECT_TRUE(squareThumbnail(Image {}, 150).isEmpty());
    EXPECT_EQ(scaleImage(wide, 30, 10).width, 30);
}

TEST(ImageCodecs, LargeJPEGDecodesAtReducedSizeButNotBelowTheAskedSide)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "large.jpg";
    const Data jpeg = encodeJPEG(makeTestImage(2000, 1500), 80);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    // 2000x1500 asked for 150: the shorter side must reach 150, the width stay at most a quarter
    // of 2000, and the aspect be kept.
    const auto reduced = decodeImageFileForSize(file.string(), 150);
    ASSERT_TRUE(reduced.ok());
    EXPECT_GE(std::min(reduced->width, reduced->height), 150);
    EXPECT_LE(reduced->width, 500);
    EXPECT_NEAR(double(reduced->width) / reduced->height, 4.0 / 3.0, 0.02);
    // Reduced eighths of 1500 rows reach at most 1312, which is under 1400, so the picture comes
    // back at its full 2000 width.
    const auto small = decodeImageFileForSize(file.string(), 1400);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->width, 2000);
    // A missing file gives an empty frame.
    EXPECT_TRUE(videoFrame((folder.path() / "missing.mp4").string(), 1.0).isEmpty());
}

// A box: 32-bit size, type, body; or, with wide, the 64-bit size form.
Data box(const char* type, const Data& body, bool wide = false)
{
    Data out;
    auto put32 = [&](std::uint64_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(value >> shift));
    };
    // The size includes the header: 8 bytes, or 16 when wide. In the wide form the 32-bit field
    // holds 1 and the real size follows the type as two big-endian halves.
    const std::uint64_t size = body.size() + (wide ? 16 : 8);
    put32(wide ? 1 : size);
    out.insert(out.end(), type, type + 4);
    if (wide) {
        put32(size >> 32);
        put32(size & 0xFFFFFFFFu);
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Data movieHeader(int version, std::uint32_t scale, std::uint64_t length)
{
    // Version byte and three flag bytes, then creation and modification times, time scale and
    // duration. Times and duration take 8 bytes in version 1 and 4 in version 0; the time scale
    // always takes 4.
    Data body {std::uint8_t(version), 0, 0, 0};
    auto put = [&](std::uint64_t value, int bytes) {
        for (int index = bytes - 1; index >= 0; --index)
            body.push_back(std::uint8_t(value >> (8 * index)));
    };
    put(0, version == 1 ? 8 : 4);
    put(0, version == 1 ? 8 : 4);
    put(scale, 4);
    put(length, version == 1 ? 8 : 4);
    body.resize(body.size() + 80); // rate, volume, matrix...: unread
    return box("mvhd", body);
}

Data joined(std::initializer_list<Data> parts)
{
    Data out;
    for (const Data& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Data shortened(Data bytes, std::size_t by)
{
    // Drops the last by bytes; by must not exceed the size.
    bytes.resize(bytes.size() - by);
    return bytes;
}

TEST(MovieDuration, ReadsTheLengthFromTheMovieHeaderAndNothingFromBrokenBoxes)
{
    const Data type = box("ftyp", bytesOf("isom\0\0\x02\0"));
    // A wide 3000-byte mdat exercises the 64-bit size form before the moov.
    const Data media = box("mdat", Data(3000, 7), true);
    struct Case {
        const char* name;
        Data bytes;
        std::optional<double> seconds;
    };
    // Seconds are duration over time scale: 1500 / 600 = 2.5 and 90500 / 1000 = 90.5. A duration
    // of all ones in 32 bits means unknown, and a zero time scale gives no length. Dropping 90
    // bytes cuts into the mvhd, so its box runs past the end.
    const Case cases[] = {
        {"header after the media", joined({type, media, box("moov", movieHeader(0, 600, 1500))}), 2.5},
        {"version 1 header", joined({type, box("moov", joined({box("trak", Data(40)), movieHeader(1, 1000, 90500)}))}),
            90.5},
        {"no movie header", joined({type, box("moov", box("trak", Data(40)))}), std::nullopt},
        {"no movie box", joined({type, media}), std::nullopt},
        {"unknown length", joined({type, box("moov", movieHeader(0, 600, 0xFFFFFFFFu))}), std::nullopt},
        {"no time scale", joined({type, box("moov", movieHeader(0, 0, 1500))}), std::nullopt},
        {"cut short", shortened(joined({type, box("moov", movieHeader(0, 600, 1500))}), 90), std::nullopt},
        {"a size past the end", joined({type, box("mdat", Data(10)), Data {0xFF, 0xFF}}), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& row : cases) {
        const Data& bytes = row.bytes;
        // Serves reads at any offset the way a file would: it returns the number of bytes copied,
        // fewer near the end and 0 at or past it.
        const MovieReader read = [&bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
            if (offset >= bytes.size())
                return 0;
            const std::size_t count = std::min<std::size_t>(buffer.size(), bytes.size() - std::size_t(offset));
            std::copy_n(bytes.begin() + std::ptrdiff_t(offset), count, buffer.begin());
            return count;
        };
        // The total size is passed separately from the reader, so box sizes can be checked against
        // it.
        EXPECT_EQ(movieDuration(read, bytes.size()), row.seconds) << row.name;
    }
    // Shown as m:ss, or as h:mm:ss from an hour on. 2.5 s shows as 0:02, 754 s as 12:34 and 3725 s
    // as 1:02:05.
    EXPECT_EQ(formattedMovieDuration(2.5), "0:02");
    EXPECT_EQ(formattedMovieDuration(754), "12:34");
    EXPECT_EQ(formattedMovieDuration(3725), "1:02:05");
}

} // namespace
} // namespace orbisend::testing

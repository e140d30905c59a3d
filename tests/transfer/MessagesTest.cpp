/*
 * Tests the TransferMessages wire-text helpers: sorting raw packets into MessageCode, building
 * control texts, and reading names, numbers, flags and list summaries back out of them. Most tests
 * walk a table of inputs and print the input beside each failure. The round-trip tests pair a
 * builder with its reader, so both ends of a transfer hold to one format. The last test checks the
 * size formatter against snprintf over 20000 generated sizes.
 */
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "transfer/TransferMessages.h"

namespace orbisend {
namespace {

using namespace TransferMessages;

// The string's bytes are viewed as a uint8_t span, so text cases go through the same entry point
// as received packets. areMedia is an out parameter; the list-offer test shows that only a list
// offer writes it.
MessageCode classifyText(const std::string& text, bool& areMedia)
{
    return returnMessageFromData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), areMedia);
}

// The builder test shows the form dev/<name>/<flag>. So "A/B" with false becomes "dev/A/B/0": the
// last component is the flag, and deviceNameOf returns everything between the prefix and the flag,
// slashes included.
TEST(ControlMessages, DeviceNameIsTheRestUpToTheFlag)
{
    const struct {
        std::string name;
        bool isPad;
    } cases[] = {{"Kitchen", true}, {"A/B", false}, {"/", true}, {"", false}, {"Zoë's phone", true}};
    for (const auto& testCase : cases) {
        const std::string message = deviceName(testCase.name, testCase.isPad);
        const Data packet = toData(message);
        bool areMedia = false;
        EXPECT_EQ(classifyText(message, areMedia), MessageCode::DeviceName) << message;
        EXPECT_EQ(deviceNameOf(packet), testCase.name) << message;
        EXPECT_EQ(readFlag(pathComponents(message).back()), testCase.isPad) << message;
    }
}

// A packet is sorted by its first component and its number of components. Single-word codes must
// match exactly, case and trailing space included. Anything that fits no rule, including empty or
// non-text bytes, falls to ItemBytes, so an unrecognised packet is treated as item data.
TEST(ControlMessages, ClassificationTable)
{
    const struct {
        std::string packet;
        MessageCode code;
    } cases[] = {
        {"snd/i/123", MessageCode::Offer},
        {"snd//i//99", MessageCode::Offer},
        {"snd/v/5368709120", MessageCode::Offer},
        {"dev/My phone/1", MessageCode::DeviceName},
        {"dev/My/phone/1", MessageCode::DeviceName}, // a name may hold a slash
        {"dev/1", MessageCode::ItemBytes}, // a name needs its flag
        {"nmd/c/512/3", MessageCode::ListItemHeader},
        {"snd/i", MessageCode::ItemBytes},
        {"nmd/i/5", MessageCode::ItemBytes},
        {"y", MessageCode::Accept},
        {"n", MessageCode::Decline},
        {"fnsh", MessageCode::ItemFinished},
        {"llfnsh", MessageCode::ListFinished},
        {"svd", MessageCode::ItemStored},
        {"nxt", MessageCode::GoOn},
        {"ps", MessageCode::Pause},
        {"cncl", MessageCode::Cancel},
        {"sndthmb", MessageCode::ThumbnailRequest},
        {"Y", MessageCode::ItemBytes},
        {"y ", MessageCode::ItemBytes},
        {"", MessageCode::ItemBytes},
        {"\xFF\xD8", MessageCode::ItemBytes},
        {"\xC0\xAF", MessageCode::ItemBytes}, // overlong encoding is not valid UTF-8
        {"/snd/i", MessageCode::ItemBytes}, // a leading "/" is a component of its own
        {"snd/i/", MessageCode::Offer}, // so is a trailing one
        {"ftr/", MessageCode::Features},
        {"ftr/resume,names", MessageCode::Features},
        {"ftr", MessageCode::ItemBytes},
        {"hld/0a1b/5000", MessageCode::Holding},
        {"hld/0a1b/svd", MessageCode::Holding},
        {"hld/0a1b", MessageCode::ItemBytes},
        {"idn/0a1b/0", MessageCode::ItemIdentity},
        {"idn/0a1b/0/1", MessageCode::ItemBytes},
        {"sha/0a1b", MessageCode::Digest},
        {"sha", MessageCode::ItemBytes},
        {"dmg", MessageCode::Damaged},
        {"fnm/IMG_2100_beach.jpg", MessageCode::FileName},
        {"fnm/a/b", MessageCode::FileName},
        {"fnm", MessageCode::ItemBytes},
    };
    for (const auto& testCase : cases) {
        bool areMedia = false;
        // areMedia is reset for each row so that no row depends on the one before it.
        EXPECT_EQ(classifyText(testCase.packet, areMedia), testCase.code) << testCase.packet;
    }
}

// A file name travels whole (slashes and all: the receiver makes it safe), within 255 bytes.
TEST(ControlMessages, FileNamesTravelWithinTheirBound)
{
    // This helper reads a file name back out of a received packet. The builder returns an optional
    // that is empty when it refuses a name.
    const auto of
        = [](const std::string& text) { return TransferMessages::fileNameOf(TransferMessages::toData(text)); };
    EXPECT_EQ(TransferMessages::fileName("IMG_2100_beach.jpg"), "fnm/IMG_2100_beach.jpg");
    EXPECT_EQ(of("fnm/IMG_2100_beach.jpg"), "IMG_2100_beach.jpg");
    // The reader passes a name through unchanged, "../" included. Making the name safe is left to
    // the receiver.
    EXPECT_EQ(of("fnm/../x.jpg"), "../x.jpg");
    const std::string longest(TransferMessages::longestFileName, 'a');
    EXPECT_EQ(TransferMessages::fileName(longest), "fnm/" + longest);
    EXPECT_EQ(of("fnm/" + longest), longest);
    // Three names are refused: an empty name, a name one byte over longestFileName, and a name
    // holding a byte that is not valid UTF-8.
    for (const std::string& unusable : {std::string(), longest + "a", std::string("caf\xE9.jpg")})
        EXPECT_FALSE(TransferMessages::fileName(unusable)) << unusable;
    EXPECT_FALSE(of("fnm/"));
    EXPECT_FALSE(of("fnm/" + longest + "a"));
    // A packet of another kind yields no file name.
    EXPECT_FALSE(of("dev/x/1"));
}

// The letter after "snds" selects media ('m') or contacts ('c'). The last check shows that other
// codes leave areMedia untouched, so a caller must not read it after a packet that is not a list
// offer.
TEST(ControlMessages, ListOfferSetsWhetherMediaOrContacts)
{
    bool areMedia = false;
    EXPECT_EQ(classifyText("sndsm/4", areMedia), MessageCode::ListOffer);
    EXPECT_TRUE(areMedia);
    EXPECT_EQ(classifyText("sndsc/4", areMedia), MessageCode::ListOffer);
    EXPECT_FALSE(areMedia);
    areMedia = true;
    EXPECT_EQ(classifyText("fnsh", areMedia), MessageCode::ItemFinished);
    EXPECT_TRUE(areMedia);
}

TEST(ControlMessages, PathComponentsSplitLikeFilePaths)
{
    // Repeated slashes collapse. A leading or trailing slash becomes its own "/" component, which
    // is why "/snd/i" has three components and is not an offer.
    EXPECT_EQ(pathComponents("snd//i//99"), (std::vector<std::string> {"snd", "i", "99"}));
    EXPECT_EQ(pathComponents("/a/b/"), (std::vector<std::string> {"/", "a", "b", "/"}));
    EXPECT_EQ(pathComponents("/"), (std::vector<std::string> {"/"}));
    EXPECT_TRUE(pathComponents("").empty());
}

// The rows show the reader rules. Leading spaces and a sign are accepted, trailing junk is
// ignored, and no digits reads as 0. The 32-bit reader clamps: 4294967296 (2^32) gives 2147483647,
// and the minimum is written -2147483647 - 1 because 2147483648 does not fit in an int literal.
TEST(ControlMessages, FieldReaders)
{
    const struct {
        const char* field;
        std::int32_t as32;
        std::int64_t as64;
    } numbers[] = {
        {"123", 123, 123},
        {"  42abc", 42, 42},
        {"-7", -7, -7},
        {"+9", 9, 9},
        {"abc", 0, 0},
        {"", 0, 0},
        // Counts stay 32-bit and clamp; sizes read as 64-bit keep their true value.
        {"4294967296", 2147483647, 4294967296},
        {"-99999999999", -2147483647 - 1, -99999999999},
        {"99999999999999999999999", 2147483647, 9223372036854775807},
    };
    for (const auto& number : numbers) {
        EXPECT_EQ(readInt32(number.field), number.as32) << number.field;
        EXPECT_EQ(readInt64(number.field), number.as64) << number.field;
    }
    // Flags are true for a nonzero number (leading spaces, a sign and leading zeros allowed) and
    // for the words shown starting with y or t, in any case. "-0", "000" and "x1" read false.
    for (const char* yes : {"1", "7", "y", "Yes", "t", "TRUE", "  +01", "0009"})
        EXPECT_TRUE(readFlag(yes)) << yes;
    for (const char* no : {"0", "", "n", "false", "000", "-0", "x1"})
        EXPECT_FALSE(readFlag(no)) << no;
}

TEST(ControlMessages, BuildersWriteTheWireTexts)
{
    EXPECT_EQ(offer("i", 12345), "snd/i/12345");
    // 5368709120 is 5 GiB, so the size field must be written from a 64-bit value.
    EXPECT_EQ(offer("v", 5368709120), "snd/v/5368709120");
    EXPECT_EQ(listOffer(mediaList, 3), "sndsm/3");
    EXPECT_EQ(listOffer(contactList, 2), "sndsc/2");
    EXPECT_EQ(listItemHeader("c", 2500, 1), "nmd/c/2500/1");
    EXPECT_EQ(deviceName("Kitchen", true), "dev/Kitchen/1");
    EXPECT_EQ(deviceName("Hall", false), "dev/Hall/0");
}

TEST(ControlMessages, ListSummaryRoundTripsAndRefusesWhatDoesNotAddUp)
{
    const ListSummary summary {1'400'000'000, 12, 1, 3};
    // The builder inserts the total count: 12 + 1 + 3 = 16 becomes the second field. The reader
    // refuses a summary whose three counts do not add up to that total, as the first refused row
    // shows (1 + 1 + 1 is not 5).
    EXPECT_EQ(listSummary(summary), "tot/1400000000/16/12/1/3");
    bool areMedia = false;
    EXPECT_EQ(classifyText(listSummary(summary), areMedia), MessageCode::ListSummary);
    EXPECT_EQ(listSummaryOf(listSummary(summary)), summary);
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"counts that do not add up", "tot/10/5/1/1/1"},
        {"a negative count", "tot/10/0/1/-1/0"},
        {"a count too large", "tot/10/3/99999999999/0/0"},
        {"a size that is no number", "tot/ten/1/1/0/0"},
        {"a signed size", "tot/-10/1/1/0/0"},
        {"a field missing", "tot/10/1/1/0"},
        {"a field too many", "tot/10/1/1/0/0/0"},
    };
    for (const auto& row : refused)
        EXPECT_FALSE(listSummaryOf(row.text).has_value()) << row.name;
}

// Units are decimal, a factor of 1000 each, with one digit after the point. That is why 1073741824
// shows as 1.1 GB, and why only the exact count 1 takes the singular "byte".
TEST(ControlMessages, FormattedFileSize)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {1536, "1.5 kB"},
        {999949, "999.9 kB"},
        {1000000, "1.0 MB"},
        {300600000, "300.6 MB"},
        {1400000000, "1.4 GB"},
        {1073741824, "1.1 GB"},
        {5368709120, "5.4 GB"},
        {2500000000000, "2.5 TB"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(formattedFileSize(testCase.bytes), testCase.text) << testCase.bytes;
}

// The fast formatting must round exactly as printf does, halfway cases included.
TEST(ControlMessages, FormattedFileSizeRoundsAsPrintfDoes)
{
    std::uint64_t state = 88172645463325252ULL;
    for (int index = 0; index < 20000; ++index) {
        // This is one xorshift step, advancing the pseudo-random state.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const std::uint64_t bytes
            = index < 4096 ? 1000 + static_cast<std::uint64_t>(index) * 64 : state >> (state % 40);
        const double size = static_cast<double>(bytes);
        std::array<char, 64> expected {};
        // The expected text uses the same bands and the same double division as the formatter, so
        // any difference in rounding shows up.
        if (bytes < 1000)
            std::snprintf(expected.data(), expected.size(), bytes == 1 ? "%llu byte" : "%llu bytes",
                static_cast<unsigned long long>(bytes));
        else if (size < 1e6)
            std::snprintf(expected.data(), expected.size(), "%.1f kB", size / 1e3);
        else if (size < 1e9)
            std::snprintf(expected.data(), expected.size(), "%.1f MB", size / 1e6);
        else if (size < 1e12)
            std::snprintf(expected.data(), expected.size(), "%.1f GB", size / 1e9);
        else
            std::snprintf(expected.data(), expected.size(), "%.1f TB", size / 1e12);
        // ASSERT stops at the first mismatch, so one bad rule does not produce thousands of
        // failures.
        ASSERT_EQ(formattedFileSize(bytes), expected.data()) << bytes;
    }
}

} // namespace
} // namespace orbisend

/*
 * Tests the text helpers: UTF-8 validation and sanitising, conversion of declared or guessed
 * character sets to UTF-8, UTF-16 decoding, quoted-printable and lenient Base64 decoding, and
 * ASCII-only case and blank handling.
 */
#include <gtest/gtest.h>

#include "foundation/AsciiText.h"
#include "foundation/Base64.h"
#include "foundation/QuotedPrintable.h"
#include "foundation/TextEncoding.h"

namespace orbisend {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    // Views the characters as bytes without copying, so the span overload of isValidUTF8 can be
    // checked on the same input.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(TextEncoding, UTF8IsValidatedAndSanitisedByteByByte)
{
    // In every invalid case each bad byte becomes its own U+FFFD: the overlong pair gives two, the
    // surrogate three, the code point above U+10FFFF four and the five-byte lead five.
    const struct {
        const char* name;
        std::string_view bytes;
        bool valid;
        std::string_view sanitised;
    } cases[] = {
        {"empty", "", true, ""},
        {"ascii", "plain text/1", true, "plain text/1"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"stray byte",
            "a\xFF"
            "b",
            false,
            "a\xEF\xBF\xBD"
            "b"},
        {"lone continuation", "\x80", false, "\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut at the end", "ok\xE2\x82", false, "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false,
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(isValidUTF8(testCase.bytes), testCase.valid);
        // Both overloads must agree on validity for each case.
        EXPECT_EQ(isValidUTF8(bytesOf(testCase.bytes)), testCase.valid);
        EXPECT_EQ(sanitizedUTF8(testCase.bytes), testCase.sanitised);
    }
}

TEST(TextEncoding, DeclaredAndGuessedCharacterSetsBecomeUTF8)
{
    // An empty charset means undeclared, so valid UTF-8 is kept and anything else is read as
    // Windows-1252. A Latin-1 name, even padded and in lower case, is also read as Windows-1252,
    // and an unknown name passes pure ASCII through and otherwise falls back as for an undeclared
    // set.
    const struct {
        const char* name;
        std::string_view bytes;
        std::string_view charset;
        std::string_view expected;
    } cases[] = {
        {"undeclared UTF-8 stays", "caf\xC3\xA9", "", "caf\xC3\xA9"},
        {"undeclared other bytes are Windows-1252", "caf\xE9 \x80", "", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"ASCII that is not", "\x93q\x94", "US-ASCII", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"broken UTF-8 is mended", "a\xFF", "utf-8", "a\xEF\xBF\xBD"},
        {"Latin-1 means Windows-1252", "\x80\xE9", " iso-8859-1 ", "\xE2\x82\xAC\xC3\xA9"},
        {"Windows-1252 gaps", "\x81", "CP1252", "\xEF\xBF\xBD"},
        {"another set through the C library", "\xA4", "ISO-8859-15", "\xE2\x82\xAC"},
        {"Cyrillic", "\xC1", "KOI8-R", "\xD0\xB0"},
        {"ASCII in any declared set", "plain", "NO-SUCH-SET", "plain"},
        {"unknown set falls back", "\xE9", "NO-SUCH-SET", "\xC3\xA9"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(textToUTF8(testCase.bytes, testCase.charset), testCase.expected);
    }
    // Unlike textToUTF8, convertCharsetToUTF8 reports an unknown set as an empty optional instead
    // of falling back.
    EXPECT_FALSE(convertCharsetToUTF8("x", "NO-SUCH-SET").has_value());
}

TEST(TextEncoding, UTF16PairsSurrogatesAndReplacesLoneOnes)
{
    // A valid high and low surrogate pair becomes one four-byte character, a surrogate without its
    // partner becomes U+FFFD, and a trailing odd byte is dropped.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool bigEndian;
        std::string_view expected;
    } cases[] = {
        {"little endian", {'A', 0, 0xE9, 0}, false, "A\xC3\xA9"},
        {"big endian pair", {0xD8, 0x3D, 0xDE, 0x00}, true, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", {0xD8, 0x00, 0, 'x'}, true, "\xEF\xBF\xBDx"},
        {"lone low surrogate", {0x00, 0xDC}, false, "\xEF\xBF\xBD"},
        {"odd last byte dropped", {'a', 0, 'b'}, false, "a"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(utf16ToUTF8(testCase.bytes, testCase.bigEndian), testCase.expected);
    }
}

TEST(TextEncoding, QuotedPrintableDecodesPairsAndKeepsTheRest)
{
    // Only =XX with two hex digits, in either case, is decoded, while a non-hex pair, a cut pair
    // or a bare = stays as written.
    const struct {
        std::string_view encoded;
        std::string_view decoded;
    } cases[] = {
        {"caf=C3=A9", "caf\xC3\xA9"},
        {"lower =c3=a9", "lower \xC3\xA9"},
        {"a=3Db", "a=b"},
        {"=G1 not hex", "=G1 not hex"},
        {"cut =4", "cut =4"},
        {"=", "="},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(decodeQuotedPrintable(testCase.encoded), testCase.decoded) << testCase.encoded;
}

TEST(TextEncoding, LenientBase64SkipsFoldingAndAcceptsTheURLAlphabet)
{
    const auto text = [](const Data& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // The CR, LF and space inside are skipped, and padding is optional, as the next line shows.
    EXPECT_EQ(text(base64DecodeLeniently("aGVs\r\n bG8=")), "hello");
    EXPECT_EQ(text(base64DecodeLeniently("aGVsbG8")), "hello");
    EXPECT_EQ(base64DecodeLeniently("-_-_"), base64DecodeLeniently("+/+/"));
    // Input with no Base64 characters at all decodes to nothing.
    EXPECT_TRUE(base64DecodeLeniently("*** !").empty());
}

TEST(AsciiText, CaseAndBlanksOnlyTouchASCII)
{
    // The UTF-8 bytes of é pass through unchanged, because only ASCII letters change case.
    EXPECT_EQ(asciiUppercased("charset=utf-8 \xC3\xA9"), "CHARSET=UTF-8 \xC3\xA9");
    EXPECT_EQ(asciiLowercased("TYPE=CELL"), "type=cell");
    EXPECT_TRUE(equalsIgnoringCase("BEGIN:vCard", "begin:VCARD"));
    // Strings of differing lengths never compare equal, whatever their case.
    EXPECT_FALSE(equalsIgnoringCase("BEGIN", "BEGIN:"));
    EXPECT_TRUE(startsWithIgnoringCase("data:image/jpeg", "DATA:"));
    EXPECT_FALSE(startsWithIgnoringCase("dat", "data:"));
    EXPECT_EQ(trimmed(" \t\r\nEND:VCARD \r\n"), "END:VCARD");
    EXPECT_EQ(trimmed(" \t "), "");
}

} // namespace
} // namespace orbisend

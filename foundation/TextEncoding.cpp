/*
 * Converts text into UTF-8 from Windows-1252, UTF-16, any iconv character set, or bytes that claim
 * to be UTF-8, and checks and repairs UTF-8. decodeUTF8At is the single UTF-8 decoder: isValidUTF8
 * and sanitizedUTF8 step through text with the length it returns, and appendUTF8 encodes every
 * code point produced. textToUTF8 picks a path from the declared charset name and falls back to
 * Windows-1252 when iconv cannot help.
 */
#include "foundation/TextEncoding.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>

#include "foundation/AsciiText.h"

namespace orbisend {

// Encodes into 1 to 4 bytes by code-point range, for example U+00E9 as C3 A9 and U+20AC as E2 82
// AC; callers pass only values up to U+10FFFF.
void appendUTF8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Precondition: index < text.size(). The lead byte's high bits give the length, and each
// continuation byte adds six bits.
DecodedCharacter decodeUTF8At(std::string_view text, std::size_t index)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char first = byte(index);
    if (first < 0x80)
        return {first, 1};
    std::size_t length;
    char32_t code;
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        code = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        code = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        code = first & 0x07;
    } else {
        // A continuation byte (0x80-0xBF) or 0xF8-0xFF in lead position starts no sequence.
        return {};
    }
    if (index + length > text.size())
        return {};
    for (std::size_t offset = 1; offset < length; ++offset) {
        if ((byte(index + offset) & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (byte(index + offset) & 0x3F);
    }
    // Indexed by length, this holds the smallest code point each length may carry, so overlong
    // forms are rejected: C0 80 decodes to 0, which is below 0x80. Lead bytes F5-F7 fail the
    // 0x10FFFF limit.
    static constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {code, length};
}

bool isValidUTF8(std::string_view text)
{
    for (std::size_t index = 0; index < text.size();) {
        // Most text is ASCII: step over it without the full decoding.
        if (static_cast<unsigned char>(text[index]) < 0x80) {
            ++index;
            continue;
        }
        const std::size_t length = decodeUTF8At(text, index).length;
        if (length == 0)
            return false;
        index += length;
    }
    return true;
}

bool isValidUTF8(std::span<const std::uint8_t> bytes)
{
    // Reads the same bytes as chars without copying them.
    return isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string sanitizedUTF8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // After a bad byte the scan resumes at the very next byte, so "A" followed by a lone C3 gives
    // "A" then EF BF BD.
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t length = decodeUTF8At(text, index).length;
        if (length == 0) {
            appendUTF8(out, 0xFFFD);
            ++index;
        } else {
            out.append(text.substr(index, length));
            index += length;
        }
    }
    return out;
}

std::string windows1252ToUTF8(std::string_view text)
{
    static constexpr std::array<char16_t, 32> high = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    // Bytes 0x80-0x9F are looked up in the 32-entry table at byte - 0x80; every other byte is the
    // code point of the same number, so 0xE9 becomes C3 A9.
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x80 && byte < 0xA0)
            appendUTF8(out, high[byte - 0x80]);
        else
            appendUTF8(out, byte);
    }
    return out;
}

std::string utf16ToUTF8(std::span<const std::uint8_t> data, bool bigEndian)
{
    std::string out;
    out.reserve(data.size());
    const auto unit = [&](std::size_t at) -> char16_t {
        return bigEndian ? static_cast<char16_t>((data[at] << 8) | data[at + 1])
                         : static_cast<char16_t>((data[at + 1] << 8) | data[at]);
    };
    // A trailing odd byte is dropped because each step needs two.
    for (std::size_t index = 0; index + 1 < data.size(); index += 2) {
        const char16_t first = unit(index);
        // A high surrogate joins the next unit only if that unit is a low surrogate: D83D DE00
        // gives 0x10000 + (0x3D << 10 | 0x200) = U+1F600. Otherwise it becomes U+FFFD and the next
        // unit is read on its own.
        if (first >= 0xD800 && first < 0xDC00 && index + 3 < data.size()) {
            const char16_t second = unit(index + 2);
            if (second >= 0xDC00 && second < 0xE000) {
                appendUTF8(out, 0x10000 + ((static_cast<char32_t>(first - 0xD800) << 10) | (second - 0xDC00)));
                index += 2;
                continue;
            }
        }
        appendUTF8(out, (first >= 0xD800 && first < 0xE000) ? char32_t {0xFFFD} : char32_t {first});
    }
    return out;
}

std::optional<std::string> convertCharsetToUTF8(std::string_view text, const std::string& charset)
{
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    // iconv takes a non-const char**, so the input is copied into a buffer it may advance through.
    std::string input(text);
    char* inputPointer = input.data();
    std::size_t inputLeft = input.size();
    std::array<char, 4096> buffer;
    bool failed = false;
    while (inputLeft > 0) {
        char* outputPointer = buffer.data();
        std::size_t outputLeft = buffer.size();
        // Output arrives in 4 KiB chunks; whatever was written is appended before errno is
        // examined.
        const std::size_t result = iconv(converter, &inputPointer, &inputLeft, &outputPointer, &outputLeft);
        out.append(buffer.data(), buffer.size() - outputLeft);
        if (result == static_cast<std::size_t>(-1)) {
            // E2BIG only means the chunk filled up; the loop continues with an empty buffer.
            if (errno == E2BIG)
                continue;
            // A byte the charset cannot map becomes one U+FFFD and is skipped, so conversion
            // carries on.
            if (errno == EILSEQ && inputLeft > 0) {
                appendUTF8(out, 0xFFFD);
                ++inputPointer;
                --inputLeft;
                continue;
            }
            // EINVAL is an incomplete sequence at the end of the input: it gets a U+FFFD and is
            // not treated as failure. Any other error returns nothing.
            failed = errno != EINVAL;
            if (errno == EINVAL)
                appendUTF8(out, 0xFFFD);
            break;
        }
    }
    iconv_close(converter);
    if (failed)
        return std::nullopt;
    // Passing the result through sanitizedUTF8 guarantees valid UTF-8 whatever iconv produced.
    return sanitizedUTF8(out);
}

std::string textToUTF8(std::string_view bytes, std::string_view charset)
{
    // Names compare trimmed and uppercased, so " utf-8" matches "UTF-8".
    const std::string name = asciiUppercased(trimmed(charset));
    if (name.empty() || name == "US-ASCII" || name == "ASCII")
        return isValidUTF8(bytes) ? std::string(bytes) : windows1252ToUTF8(bytes);
    if (name == "UTF-8" || name == "UTF8")
        return isValidUTF8(bytes) ? std::string(bytes) : sanitizedUTF8(bytes);
    if (name == "ISO-8859-1" || name == "ISO8859-1" || name == "LATIN1" || name == "LATIN-1" || name == "WINDOWS-1252"
        || name == "CP1252")
        return windows1252ToUTF8(bytes);
    // Pure ASCII is returned unchanged without opening a converter.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    if (auto converted = convertCharsetToUTF8(bytes, name))
        return std::move(*converted);
    // Reached when iconv does not know the name or fails.
    return isValidUTF8(bytes) ? std::string(bytes) : windows1252ToUTF8(bytes);
}

} // namespace orbisend

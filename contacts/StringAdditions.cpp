/*
 * Text helpers over UTF-8 byte strings: case-insensitive and substring tests, character-indexed
 * slicing and search, trimming, and percent-escaping. The character-indexed functions share
 * characterOffsets, which maps each character index to its byte offset. They also share
 * clampedPosition, which pins out-of-range indices to the text's ends.
 */
#include "contacts/StringAdditions.h"

#include <algorithm>

#include "foundation/AsciiText.h"
#include "foundation/TextEncoding.h"
#include "platform/text/UnicodeText.h"

namespace orbisend {

namespace {

// Byte offsets of each character's start, and the text's size at the end.
std::vector<std::size_t> characterOffsets(std::string_view text)
{
    std::vector<std::size_t> offsets;
    std::size_t index = 0;
    while (index < text.size()) {
        offsets.push_back(index);
        const DecodedCharacter character = decodeUTF8At(text, index);
        // A decode that reports length zero still moves one byte, so the loop always ends.
        index += std::max<std::size_t>(1, character.length);
    }
    offsets.push_back(text.size());
    return offsets;
}

std::size_t clampedPosition(long position, std::size_t characters)
{
    return static_cast<std::size_t>(std::clamp<long>(position, 0, static_cast<long>(characters)));
}

bool isBlankOrLineEnd(char character) { return isBlank(character) || character == '\n' || character == '\r'; }

} // namespace

bool containsString(std::string_view text, std::string_view other)
{
    return uppercasedText(text).find(uppercasedText(other)) != std::string::npos;
}

// Only ASCII letters are lowered, so "NULL" and "Null" both match, anywhere in the text.
bool containsNullString(std::string_view text) { return asciiLowercased(text).find("null") != std::string::npos; }

bool isLetterInAlphabet(std::string_view text, const std::vector<std::string>& alphabet)
{
    const std::string letter = initialLetter(text);
    return !letter.empty() && std::find(alphabet.begin(), alphabet.end(), letter) != alphabet.end();
}

bool isRecordInArray(std::string_view text, const std::vector<std::string>& array)
{
    return std::find(array.begin(), array.end(), text) != array.end();
}

std::string substringFrom(std::string_view text, long from, long to)
{
    const std::vector<std::size_t> offsets = characterOffsets(text);
    // The last offset is the text's size, so offsets has one entry more than there are characters.
    // In "Ñandú", from 1 to 3 covers bytes 2 to 4 and gives "an"; a to before from gives empty
    // text.
    const std::size_t characters = offsets.size() - 1;
    const std::size_t first = clampedPosition(from, characters);
    const std::size_t last = std::max(first, clampedPosition(to, characters));
    return std::string(text.substr(offsets[first], offsets[last] - offsets[first]));
}

long indexOf(std::string_view text, std::string_view needle, long from)
{
    const std::vector<std::size_t> offsets = characterOffsets(text);
    const std::size_t start = clampedPosition(from, offsets.size() - 1);
    const std::size_t found = text.find(needle, offsets[start]);
    if (found == std::string_view::npos)
        return -1;
    // The byte position is turned back into a character index by searching offsets; the result is
    // -1 when the needle is absent.
    return static_cast<long>(std::lower_bound(offsets.begin(), offsets.end(), found) - offsets.begin());
}

std::string trim(std::string_view text)
{
    // Blanks as isBlank defines them, plus line feeds and carriage returns, are removed from both
    // ends; inner ones stay.
    while (!text.empty() && isBlankOrLineEnd(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlankOrLineEnd(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

std::string urlEncodeCopy(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        // Only letters, digits and - . _ ~ pass. Every other byte, including each byte of a
        // multi-byte character, becomes "%" and two upper-case hex digits, so "a b" gives "a%20b".
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(character);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

std::string reformatTelephone(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char character : text)
        if (character != '-' && character != ' ' && character != '(' && character != ')')
            out.push_back(character);
    return out;
}

std::string withoutBlanks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char character : text)
        if (!isBlank(character))
            out.push_back(character);
    return out;
}

} // namespace orbisend

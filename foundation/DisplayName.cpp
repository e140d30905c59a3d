/*
 * Three filters over UTF-8 text, each walking it one decoded code point at a time with
 * decodeUTF8At. One replaces dangerous characters and caps the length in bytes, one reduces a name
 * to a skeleton for comparing, and one turns control characters into '?' for terminals. Private
 * predicates sort the code points; where they overlap, the order of the caller's checks decides.
 */
#include "foundation/DisplayName.h"

#include "foundation/TextEncoding.h"

namespace orbisend {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Marks that change the order text is shown in, and separators that break a line.
bool reordersOrBreaks(char32_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E)
        || (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
}

// These are dropped from the skeleton. U+FFFD is among them, so the replacements of a sanitized
// name vanish from its skeleton.
bool isInvisible(char32_t code)
{
    return code == 0x00AD || code == 0x034F || code == 0x180E || (code >= 0x200B && code <= 0x200F)
        || (code >= 0x202A && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF || code == 0xFFFD;
}

// Only the skeleton uses these, collapsing each run of them to one ASCII space.
bool isBlank(char32_t code)
{
    return code == ' ' || code == 0x00A0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x202F
        || code == 0x205F || code == 0x3000;
}

// Cyrillic and Greek letters drawn like Latin ones, by their lower-case Latin twin.
char lookAlikeLatin(char32_t code)
{
    struct Pair {
        char32_t code;
        char latin;
    };
    static constexpr Pair pairs[] = {{0x0410, 'a'}, {0x0430, 'a'}, {0x0412, 'b'}, {0x0421, 'c'}, {0x0441, 'c'},
        {0x0415, 'e'}, {0x0435, 'e'}, {0x041D, 'h'}, {0x04BB, 'h'}, {0x0406, 'i'}, {0x0456, 'i'}, {0x0408, 'j'},
        {0x0458, 'j'}, {0x041A, 'k'}, {0x041C, 'm'}, {0x041E, 'o'}, {0x043E, 'o'}, {0x0420, 'p'}, {0x0440, 'p'},
        {0x0405, 's'}, {0x0455, 's'}, {0x0422, 't'}, {0x0425, 'x'}, {0x0445, 'x'}, {0x0423, 'y'}, {0x0443, 'y'},
        {0x0391, 'a'}, {0x0392, 'b'}, {0x0395, 'e'}, {0x0396, 'z'}, {0x0397, 'h'}, {0x0399, 'i'}, {0x039A, 'k'},
        {0x039C, 'm'}, {0x039D, 'n'}, {0x039F, 'o'}, {0x03BF, 'o'}, {0x03A1, 'p'}, {0x03A4, 't'}, {0x03A5, 'y'},
        {0x03A7, 'x'}, {0x03B9, 'i'}, {0x03BD, 'v'}};
    for (const Pair& pair : pairs)
        if (pair.code == code)
            return pair.latin;
    return 0;
}

} // namespace

std::string sanitizedDisplayName(std::string_view name)
{
    std::string safe;
    std::size_t index = 0;
    while (index < name.size()) {
        const auto [code, length] = decodeUTF8At(name, index);
        const std::string_view piece
            = length == 0 || isControl(code) || reordersOrBreaks(code) ? replacement : name.substr(index, length);
        // The limit is checked before each append, so a name is cut only between whole characters.
        // With 62 bytes kept, a two-byte letter would make 64, so the name ends there.
        if (safe.size() + piece.size() > displayNameLimit)
            break;
        safe += piece;
        // An undecodable byte (length 0) advances by one, and each such byte becomes its own
        // replacement.
        index += length == 0 ? 1 : length;
    }
    return safe;
}

std::string nameSkeleton(std::string_view name)
{
    std::string skeleton;
    bool blankPending = false;
    std::size_t index = 0;
    while (index < name.size()) {
        const auto [code, length] = decodeUTF8At(name, index);
        index += length == 0 ? 1 : length;
        if (length == 0 || isControl(code) || isInvisible(code))
            continue;
        if (isBlank(code)) {
            // The flag is set only once something is kept, so leading blanks vanish. Trailing
            // blanks vanish because the flag is spent only before a later character: "  A  b "
            // gives "a b".
            blankPending = !skeleton.empty();
            continue;
        }
        if (blankPending)
            skeleton += ' ';
        blankPending = false;
        // Look-alikes are checked first, so Cyrillic and Greek capitals also become lower-case
        // Latin. Other non-ASCII characters keep their bytes unfolded; index already points past
        // them.
        if (const char latin = lookAlikeLatin(code))
            skeleton += latin;
        else if (code < 0x80)
            skeleton += static_cast<char>(code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code);
        else
            skeleton.append(name.substr(index - length, length));
    }
    return skeleton;
}

std::string terminalSafe(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const auto [code, length] = decodeUTF8At(text, index);
        // Each undecodable byte becomes one '?', and the scan resumes at the next byte.
        if (length == 0) {
            safe += '?';
            ++index;
            continue;
        }
        // Tabs and carriage returns are below 0x20, so they also become '?'.
        if (isControl(code) && code != '\n')
            safe += '?';
        else
            safe.append(text.substr(index, length));
        index += length;
    }
    return safe;
}

} // namespace orbisend

/*
 * Base64 with the '+' and '/' alphabet. Encoding always pads to whole groups of four characters,
 * strict decoding rejects stray characters and lenient decoding drops them. Both decoders use the
 * same shift register: each symbol adds six bits, and a byte comes out whenever eight are held.
 */
#include "foundation/Base64.h"

#include <array>

namespace orbisend {

namespace {
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time, it maps each byte to its alphabet index and every other byte to -1, so
// decoding is one lookup per character.
constexpr std::array<int, 256> makeReverse()
{
    std::array<int, 256> table {};
    for (int& entry : table)
        entry = -1;
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<int>(index);
    return table;
}
constexpr std::array<int, 256> reverse = makeReverse();
} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Each group of three bytes, or the final partial group, becomes four characters: 4 bytes
    // reserve 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 2 < bytes.size(); index += 3) {
        const unsigned value = (bytes[index] << 16) | (bytes[index + 1] << 8) | bytes[index + 2];
        text.push_back(alphabet[(value >> 18) & 63]);
        text.push_back(alphabet[(value >> 12) & 63]);
        text.push_back(alphabet[(value >> 6) & 63]);
        text.push_back(alphabet[value & 63]);
    }
    // One leftover byte gives two characters and "==", two give three and "=". For example, 0x4D
    // is shifted to bits 16-23, which gives indices 19 and 16, so the output is "TQ==".
    const std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        unsigned value = bytes[index] << 16;
        if (rest == 2)
            value |= bytes[index + 1] << 8;
        text.push_back(alphabet[(value >> 18) & 63]);
        text.push_back(alphabet[(value >> 12) & 63]);
        text.push_back(rest == 2 ? alphabet[(value >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<Data> base64Decode(std::string_view text)
{
    Data bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned accumulator = 0;
    int bits = 0;
    int padding = 0;
    for (const char character : text) {
        if (character == ' ' || character == '\t' || character == '\r' || character == '\n')
            continue;
        if (character == '=') {
            ++padding;
            continue;
        }
        const int digit = reverse[static_cast<unsigned char>(character)];
        // A symbol after any '=' fails, so padding can only come last; whitespace around it does
        // not count.
        if (digit < 0 || padding > 0)
            return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<unsigned>(digit);
        bits += 6;
        // Fewer than eight bits left at the end are dropped, so "TQ" without padding still decodes
        // to the one byte 0x4D.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    // More than two '=' in total fails.
    if (padding > 2)
        return std::nullopt;
    return bytes;
}

Data base64DecodeLeniently(std::string_view text)
{
    Data out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const char character : text) {
        int value;
        if (character >= 'A' && character <= 'Z')
            value = character - 'A';
        else if (character >= 'a' && character <= 'z')
            value = character - 'a' + 26;
        else if (character >= '0' && character <= '9')
            value = character - '0' + 52;
        else if (character == '+' || character == '-')
            value = 62;
        else if (character == '/' || character == '_')
            value = 63;
        else
            continue;
        // Only the low bits of the accumulator are ever read, so bits shifted out of the 32 do not
        // matter.
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace orbisend

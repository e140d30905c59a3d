/*
 * Turns quoted-printable text back into bytes in one pass, using a hex-digit helper.
 */
#include "foundation/QuotedPrintable.h"

namespace orbisend {

namespace {

int hexValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    // -1 marks a character that is not a hex digit.
    return -1;
}

} // namespace

std::string decodeQuotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Two characters must follow the '=': "=4" at the end, "=G1" and a soft break "=\r\n" are
        // all copied unchanged. Example: "a=3Db" gives "a=b".
        if (text[index] == '=' && index + 2 < text.size()) {
            const int high = hexValue(text[index + 1]);
            const int low = hexValue(text[index + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                index += 2;
                continue;
            }
        }
        out.push_back(text[index]);
    }
    return out;
}

} // namespace orbisend

/*
 * Implements percent encoding, query building and query parsing, plus multipart bodies. Parsing
 * splits an address into its query and fragment, splits each on '&', and decodes both sides of
 * every pair with decode, which rejects a bad escape rather than guessing at it. Encoding works
 * byte by byte, so a multi-byte UTF-8 character comes out as several escapes.
 */
#include "social/FBURLEncoding.h"

#include <optional>
#include <random>

namespace orbisend {

namespace {

bool unreserved(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
        || (character >= '0' && character <= '9') || character == '-' || character == '.' || character == '_'
        || character == '~';
}

int hexValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

std::optional<std::string> decode(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '+') {
            result.push_back(' ');
        } else if (character == '%') {
            // A '%' needs two more characters: for "a%4" the index is 1, and 1 + 2 is not below
            // the length 3, so the whole text fails to decode.
            if (index + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[index + 1]);
            const int low = hexValue(text[index + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // For "%2F", high is 2 and low is 15, giving byte 47, which is '/'.
            result.push_back(static_cast<char>(high * 16 + low));
            index += 2;
        } else {
            result.push_back(character);
        }
    }
    return result;
}

void addParameters(std::string_view text, std::map<std::string, std::string, std::less<>>& parameters)
{
    while (!text.empty()) {
        const auto end = text.find('&');
        const std::string_view item = text.substr(0, end);
        // When no '&' remains, this item is the last one and the loop ends on the emptied text.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (item.empty())
            continue;
        const auto equals = item.find('=');
        // An item with no '=' is a name with an empty value, so "flag" gives flag = "".
        const std::optional<std::string> name = decode(item.substr(0, equals));
        const std::optional<std::string> value
            = decode(equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1));
        // insert_or_assign lets a later item replace an earlier one of the same name.
        if (name && value && !name->empty())
            parameters.insert_or_assign(*name, *value);
    }
}

} // namespace

std::string FBPercentEncode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        if (unreserved(character)) {
            result.push_back(character);
            continue;
        }
        const auto byte = static_cast<unsigned char>(character);
        result += '%';
        // High nibble first, then low nibble: a space, 0x20, becomes "%20".
        result += digits[byte >> 4];
        result += digits[byte & 15];
    }
    return result;
}

std::string FBQueryString(const FBQueryItems& items)
{
    std::string result;
    // Items keep their order and their duplicates, unlike the parsed map.
    for (const auto& [name, value] : items) {
        if (!result.empty())
            result += '&';
        result += FBPercentEncode(name) + "=" + FBPercentEncode(value);
    }
    return result;
}

std::map<std::string, std::string, std::less<>> FBQueryParameters(std::string_view url)
{
    std::map<std::string, std::string, std::less<>> parameters;
    const auto fragment = url.find('#');
    const std::string_view beforeFragment = url.substr(0, fragment);
    if (const auto query = beforeFragment.find('?'); query != std::string_view::npos)
        addParameters(beforeFragment.substr(query + 1), parameters);
    // The fragment is parsed after the query, so a name present in both takes its fragment value.
    if (fragment != std::string_view::npos)
        addParameters(url.substr(fragment + 1), parameters);
    return parameters;
}

FBMultipartBody FBMultipartBody::make(const Value::Dictionary& parameters)
{
    std::random_device random;
    // Two random numbers make it unlikely that the boundary appears inside any field or file.
    const std::string boundary = "orbisend-" + std::to_string(random()) + std::to_string(random());
    FBMultipartBody made;
    made.contentType = "multipart/form-data; boundary=" + boundary;
    const auto append = [&](std::string_view text) { made.body.insert(made.body.end(), text.begin(), text.end()); };
    for (const auto& [name, value] : parameters) {
        append("--" + boundary + "\r\n");
        // A data value becomes a file part named after its field with ".jpg" appended; every other
        // value is sent in its string form.
        if (const Data* bytes = value.asData()) {
            append("Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name
                + ".jpg\"\r\nContent-Type: application/octet-stream\r\n\r\n");
            made.body.insert(made.body.end(), bytes->begin(), bytes->end());
        } else {
            append("Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value.toString());
        }
        append("\r\n");
    }
    // The closing boundary carries the extra "--" that ends the body.
    append("--" + boundary + "--\r\n");
    return made;
}

} // namespace orbisend

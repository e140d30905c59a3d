/*
 * Reads and writes XML property lists through pugixml, turning each element into a Value and back.
 * parse checks the byte limit, loads the XML, finds the first element inside <plist> and hands it
 * to convert. convert recurses with a depth counter, so PropertyList::maximumDepth bounds how deep
 * the nesting can go. serialize walks a Value with writeElement, one tab deeper per level, and
 * escape keeps strings and keys valid inside element text. read and write wrap parse and serialize
 * with a bounded file read and an atomic write.
 */
#include "foundation/PropertyList.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>

#include "foundation/Base64.h"
#include "foundation/Files.h"

namespace orbisend {

namespace {

Result<Value> convert(const pugi::xml_node& node, int depth);

// Accepts only the form year-month-dayThour:minute:secondZ, and sscanf must fill all six fields or
// the text is rejected. timegm reads the fields as UTC, so no local zone offset enters the result.
Result<Value> convertDate(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute, &second) != 6)
        return Error {"bad date: " + copy};
    std::tm parts {};
    // std::tm counts years from 1900 and months from 0.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return Value(Date {static_cast<double>(timegm(&parts))});
}

Result<Value> convert(const pugi::xml_node& node, int depth)
{
    // The root is converted at depth 0 and each dict or array level adds one. An element at depth
    // maximumDepth + 1 (257) fails before anything inside it is read.
    if (depth > PropertyList::maximumDepth)
        return Error {"property list nested too deeply"};
    const std::string_view name = node.name();
    const std::string_view text = node.child_value();
    if (name == "dict") {
        Value::Dictionary dictionary;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            // Whitespace text and comments between entries are skipped, but any element in key
            // position must be <key>.
            if (child.type() != pugi::node_element)
                continue;
            if (std::string_view(child.name()) != "key")
                return Error {"dict entry without key"};
            std::string key = child.child_value();
            // The value is the next element after the key, past any whitespace or comments between
            // them.
            pugi::xml_node valueNode = child.next_sibling();
            while (valueNode && valueNode.type() != pugi::node_element)
                valueNode = valueNode.next_sibling();
            if (!valueNode)
                return Error {"key without value: " + key};
            Result<Value> value = convert(valueNode, depth + 1);
            if (!value)
                return value;
            // A repeated key keeps the last value:
            // <key>a</key><integer>1</integer><key>a</key><integer>2</integer> yields a = 2.
            dictionary.insert_or_assign(std::move(key), std::move(*value));
            // Moving child onto the value makes the loop's next_sibling step past it, so the value
            // is not read again as a key.
            child = valueNode;
        }
        return Value(std::move(dictionary));
    }
    if (name == "array") {
        Value::Array array;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            Result<Value> value = convert(child, depth + 1);
            if (!value)
                return value;
            array.push_back(std::move(*value));
        }
        return Value(std::move(array));
    }
    // child_value is empty when the element has no text, so <string/> yields an empty string.
    if (name == "string")
        return Value(std::string(text));
    if (name == "true")
        return Value(true);
    if (name == "false")
        return Value(false);
    if (name == "integer") {
        std::int64_t number = 0;
        // Surrounding whitespace and one leading '+' are stripped because from_chars accepts
        // neither, while a '-' stays for from_chars to read. Example: " +42 " becomes "42" and
        // yields 42.
        std::string_view digits = text;
        while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front())))
            digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
            digits.remove_suffix(1);
        const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The remainder must be entirely a number. A value beyond int64 makes from_chars report
        // result_out_of_range, which is also an error.
        if (code != std::errc {} || end != digits.data() + digits.size())
            return Error {"bad integer: " + std::string(text)};
        return Value(number);
    }
    if (name == "real") {
        double number = 0.0;
        // Unlike integer, the text goes to from_chars untouched, so any whitespace or sign prefix
        // it cannot read makes it fail.
        const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (code != std::errc {} || end != text.data() + text.size())
            return Error {"bad real: " + std::string(text)};
        return Value(number);
    }
    if (name == "data") {
        std::optional<Data> bytes = base64Decode(text);
        if (!bytes)
            return Error {"bad data"};
        return Value(std::move(*bytes));
    }
    if (name == "date")
        return convertDate(text);
    return Error {"unknown element: " + std::string(name)};
}

// Only &, < and > are replaced, which is enough inside element text because nothing is written
// into attributes; other bytes, multibyte UTF-8 included, are copied as they are.
std::string escape(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        switch (character) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        default:
            // XML cannot hold these at all; one of them would make the whole file unreadable.
            if (static_cast<unsigned char>(character) < 0x20 && character != '\t' && character != '\n'
                && character != '\r')
                result += "\xEF\xBF\xBD";
            else
                result.push_back(character);
        }
    }
    return result;
}

// Writes one value and, for arrays and dictionaries, each child one tab deeper. Dictionary keys
// sit one tab in from their <dict>, level with their values.
void writeElement(std::ostringstream& out, const Value& value, int indent)
{
    const std::string pad(static_cast<std::size_t>(indent), '\t');
    switch (value.type()) {
    case Value::Type::Null:
        // Null has no property-list element, so it is written as an empty string and reads back as
        // a String.
        out << pad << "<string></string>\n";
        break;
    case Value::Type::Bool:
        out << pad << (*value.asBool() ? "<true/>" : "<false/>") << '\n';
        break;
    case Value::Type::Integer:
        out << pad << "<integer>" << *value.asInteger() << "</integer>\n";
        break;
    case Value::Type::Double: {
        char buffer[64];
        const double number = *value.asDouble();
        // Infinity and NaN are written as 0. to_chars gives the shortest text that reads back to
        // the same double, so 0.1 is written as "0.1".
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(number) ? number : 0.0);
        out << pad << "<real>" << std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer))
            << "</real>\n";
        break;
    }
    case Value::Type::String:
        out << pad << "<string>" << escape(*value.asString()) << "</string>\n";
        break;
    case Value::Type::Data:
        out << pad << "<data>" << base64Encode(*value.asData()) << "</data>\n";
        break;
    case Value::Type::Date: {
        // The cast drops any fraction of a second, since the text form has none; gmtime_r renders
        // the seconds in UTC, matching convertDate's use of timegm.
        const std::time_t seconds = static_cast<std::time_t>(value.asDate()->secondsSince1970);
        std::tm parts {};
        gmtime_r(&seconds, &parts);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
        out << pad << "<date>" << buffer << "</date>\n";
        break;
    }
    case Value::Type::Array:
        // Empty containers use the self-closing form, which convert reads back as an empty array
        // or dictionary.
        if (value.asArray()->empty()) {
            out << pad << "<array/>\n";
            break;
        }
        out << pad << "<array>\n";
        for (const Value& element : *value.asArray())
            writeElement(out, element, indent + 1);
        out << pad << "</array>\n";
        break;
    case Value::Type::Dictionary:
        if (value.asDictionary()->empty()) {
            out << pad << "<dict/>\n";
            break;
        }
        out << pad << "<dict>\n";
        for (const auto& [key, element] : *value.asDictionary()) {
            out << pad << "\t<key>" << escape(key) << "</key>\n";
            writeElement(out, element, indent + 1);
        }
        out << pad << "</dict>\n";
        break;
    }
}

} // namespace

Result<Value> PropertyList::parse(std::span<const std::uint8_t> bytes)
{
    // The size check runs before pugixml touches the bytes, and the buffer is read as UTF-8
    // whatever encoding it declares.
    if (bytes.size() > maximumBytes)
        return Error {"property list too large"};
    pugi::xml_document document;
    const pugi::xml_parse_result parsed
        = document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return Error {std::string("not a property list: ") + parsed.description()};
    const pugi::xml_node plist = document.child("plist");
    if (!plist)
        return Error {"not a property list: no plist element"};
    // Only the first element inside <plist> is converted and later siblings are ignored; a <plist>
    // with no element is an error.
    pugi::xml_node root = plist.first_child();
    while (root && root.type() != pugi::node_element)
        root = root.next_sibling();
    if (!root)
        return Error {"empty property list"};
    return convert(root, 0);
}

Result<Value> PropertyList::read(const std::filesystem::path& file)
{
    // readFile gets the same limit that parse checks, and its error message is passed on
    // unchanged.
    Result<Data> bytes = readFile(file, maximumBytes);
    if (!bytes)
        return Error {bytes.error()};
    return parse(*bytes);
}

std::string PropertyList::serialize(const Value& root)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n";
    writeElement(out, root, 0);
    out << "</plist>\n";
    return out.str();
}

Status PropertyList::write(const std::filesystem::path& file, const Value& root)
{
    // The whole text is built in memory before the file is touched.
    return writeFileAtomically(file, serialize(root));
}

} // namespace orbisend

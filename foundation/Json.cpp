/*
 * Converts between nlohmann::json trees and Value. parse first checks the text's size and bracket
 * depth, then hands it to the library with exceptions off, and fromJson maps each node to a Value
 * recursively. serialize goes the other way through toJson. Value kinds that JSON lacks become
 * JSON ones: Data turns into a base64 string and Date into its seconds since 1970. Reading that
 * text back therefore gives a String and a number, not Data or Date.
 */
#include "foundation/Json.h"

#include <nlohmann/json.hpp>

#include "foundation/Base64.h"

namespace orbisend {

namespace {

using JsonNode = nlohmann::json;

Value fromJson(const JsonNode& json)
{
    switch (json.type()) {
    case JsonNode::value_t::boolean:
        return Value(json.get<bool>());
    case JsonNode::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    case JsonNode::value_t::number_unsigned:
        // Unsigned numbers are cast to int64, so Value gets a single integer kind.
        return Value(static_cast<std::int64_t>(json.get<std::uint64_t>()));
    case JsonNode::value_t::number_float:
        return Value(json.get<double>());
    case JsonNode::value_t::string:
        return Value(json.get<std::string>());
    case JsonNode::value_t::array: {
        Value::Array array;
        array.reserve(json.size());
        for (const JsonNode& element : json)
            array.push_back(fromJson(element));
        return Value(std::move(array));
    }
    case JsonNode::value_t::object: {
        Value::Dictionary dictionary;
        for (const auto& [key, element] : json.items())
            dictionary.insert_or_assign(key, fromJson(element));
        return Value(std::move(dictionary));
    }
    default:
        // null, and any other node type, becomes an empty Value.
        return Value();
    }
}

JsonNode toJson(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Bool:
        return *value.asBool();
    case Value::Type::Integer:
        return *value.asInteger();
    case Value::Type::Double:
        return *value.asDouble();
    case Value::Type::String:
        return *value.asString();
    case Value::Type::Data:
        return base64Encode(*value.asData());
    case Value::Type::Date:
        return value.asDate()->secondsSince1970;
    case Value::Type::Array: {
        JsonNode array = JsonNode::array();
        for (const Value& element : *value.asArray())
            array.push_back(toJson(element));
        return array;
    }
    case Value::Type::Dictionary: {
        JsonNode object = JsonNode::object();
        for (const auto& [key, element] : *value.asDictionary())
            object[key] = toJson(element);
        return object;
    }
    default:
        // Every other Value type, including an empty one, is written as null.
        return nullptr;
    }
}

} // namespace

Result<Value> Json::parse(std::string_view text)
{
    if (text.size() > maximumBytes)
        return Error {"JSON text too large"};
    // The library's parser recurses per nesting level; refuse deep input before it sees it.
    int depth = 0;
    bool inString = false;
    // Only brackets outside strings are counted. A backslash skips the next character, so an
    // escaped quote does not end the string. For example, 257 '[' in a row are refused before the
    // library sees them.
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString) {
            if (character == '\\')
                ++index;
            else if (character == '"')
                inString = false;
        } else if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            if (++depth > maximumDepth)
                return Error {"JSON nested too deeply"};
        } else if (character == ']' || character == '}') {
            // A closing bracket lowers the depth, so siblings such as "[[],[]]" reach a depth of
            // only 2.
            --depth;
        }
    }
    // With exceptions off, invalid text yields a discarded value instead of throwing.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return Error {"not valid JSON"};
    return fromJson(json);
}

std::string Json::serialize(const Value& value)
{
    // The output is compact (-1), non-ASCII text is kept as UTF-8 rather than escaped, and invalid
    // UTF-8 is replaced instead of throwing.
    return toJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace orbisend

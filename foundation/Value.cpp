/*
 * Implements Value's lenient conversions and dictionary lookup on top of the variant accessors.
 * Each conversion switches on the stored type and returns a neutral result (false, 0, 0.0, "") for
 * any type it does not handle.
 */
#include "foundation/Value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orbisend {

bool Value::toBool() const
{
    switch (type()) {
    case Type::Bool:
        return *asBool();
    case Type::Integer:
        return *asInteger() != 0;
    case Type::Double:
        return *asDouble() != 0.0;
    case Type::String: {
        const std::string& text = *asString();
        // Only these five spellings count as true: "Yes" and "y" are false.
        return text == "YES" || text == "yes" || text == "true" || text == "TRUE" || text == "1";
    }
    default:
        return false;
    }
}

std::int64_t Value::toInteger() const
{
    switch (type()) {
    case Type::Bool:
        return *asBool() ? 1 : 0;
    case Type::Integer:
        return *asInteger();
    case Type::Double: {
        const double value = *asDouble();
        // NaN and infinities give 0; finite values outside the int64 range are clamped to its
        // limits. Others truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(value))
            return 0;
        if (value >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        if (value <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    }
    case Type::String: {
        std::int64_t result = 0;
        const std::string& text = *asString();
        // from_chars parses a leading run of digits and leaves result at 0 when it finds none:
        // "12abc" gives 12, while " 12", "+5" and out-of-range text give 0.
        std::from_chars(text.data(), text.data() + text.size(), result);
        return result;
    }
    default:
        return 0;
    }
}

double Value::toDouble() const
{
    switch (type()) {
    case Type::Bool:
        return *asBool() ? 1.0 : 0.0;
    case Type::Integer:
        return static_cast<double>(*asInteger());
    case Type::Double:
        return *asDouble();
    case Type::Date:
        // A Date converts to its seconds since 1970.
        return asDate()->secondsSince1970;
    case Type::String: {
        double result = 0.0;
        const std::string& text = *asString();
        std::from_chars(text.data(), text.data() + text.size(), result);
        return result;
    }
    default:
        return 0.0;
    }
}

std::string Value::toString() const
{
    switch (type()) {
    case Type::String:
        return *asString();
    case Type::Integer:
        return std::to_string(*asInteger());
    case Type::Bool:
        return *asBool() ? "YES" : "NO";
    default:
        // Double, Date, Data and containers give an empty string.
        return {};
    }
}

const Value* Value::find(std::string_view key) const
{
    const Dictionary* dictionary = asDictionary();
    if (dictionary == nullptr)
        return nullptr;
    const auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : &found->second;
}

const Value& Value::operator[](std::string_view key) const
{
    // A static null gives callers a reference that stays valid whatever the key.
    static const Value null;
    const Value* found = find(key);
    return found != nullptr ? *found : null;
}

} // namespace orbisend

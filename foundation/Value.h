#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orbisend {

using Data = std::vector<std::uint8_t>;

// A moment as seconds since 1970-01-01 UTC, the form property lists and settings store.
struct Date {
    double secondsSince1970 = 0.0;
    auto operator<=>(const Date&) const = default;
};

// A dynamically typed value: what property lists, JSON, the settings store and notification
// objects carry. Inside the process prefer typed structs; use Value where data crosses a file,
// the wire or a notification.
class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary };
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    Value() = default;
    Value(bool value)
        : m_storage(value)
    { }
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T value)
        : m_storage(static_cast<std::int64_t>(value))
    { }
    Value(double value)
        : m_storage(value)
    { }
    Value(float value)
        : m_storage(static_cast<double>(value))
    { }
    Value(std::string value)
        : m_storage(std::move(value))
    { }
    Value(std::string_view value)
        : m_storage(std::string(value))
    { }
    Value(const char* value)
        : m_storage(std::string(value))
    { }
    Value(orbisend::Data value)
        : m_storage(std::move(value))
    { }
    Value(orbisend::Date value)
        : m_storage(value)
    { }
    Value(Array value)
        : m_storage(std::move(value))
    { }
    Value(Dictionary value)
        : m_storage(std::move(value))
    { }

    Type type() const { return static_cast<Type>(m_storage.index()); }
    bool isNull() const { return type() == Type::Null; }

    // Neutral conversions, as a settings store reads them: absent or mismatched gives NO / 0 / "".
    bool toBool() const;
    std::int64_t toInteger() const;
    double toDouble() const;
    std::string toString() const;

    const bool* asBool() const { return std::get_if<bool>(&m_storage); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&m_storage); }
    const double* asDouble() const { return std::get_if<double>(&m_storage); }
    const std::string* asString() const { return std::get_if<std::string>(&m_storage); }
    const orbisend::Data* asData() const { return std::get_if<orbisend::Data>(&m_storage); }
    const orbisend::Date* asDate() const { return std::get_if<orbisend::Date>(&m_storage); }
    const Array* asArray() const { return std::get_if<Array>(&m_storage); }
    Array* asArray() { return std::get_if<Array>(&m_storage); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&m_storage); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&m_storage); }

    // Dictionary lookup; nullptr when this is not a dictionary or the key is absent.
    const Value* find(std::string_view key) const;
    // The value under key, or a null value.
    const Value& operator[](std::string_view key) const;

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, orbisend::Data, orbisend::Date, Array,
        Dictionary>
        m_storage;
};

} // namespace orbisend

#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orbisend {

// A failure with a message meant for the log (and, where a text is given, for the user).
struct Error {
    std::string message;
};

// The value of an operation or the reason it failed; modules return these instead of throwing.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::move(value))
    { }
    Result(Error error)
        : m_storage(std::move(error))
    { }

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_storage); }
    const T& value() const { return std::get<0>(m_storage); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const std::string& error() const { return std::get<1>(m_storage).message; }

private:
    std::variant<T, Error> m_storage;
};

// For operations that return nothing but may fail.
struct Done { };
using Status = Result<Done>;
inline Status success() { return Done {}; }

} // namespace orbisend

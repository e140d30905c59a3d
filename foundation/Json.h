#pragma once

#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// JSON text to and from Value. Bounded: input size and nesting depth are limited, so a hostile
// server answer gives an error rather than exhausting memory or the stack.
class Json {
public:
    static constexpr std::size_t maximumBytes = 32u << 20;
    static constexpr int maximumDepth = 256;

    static Result<Value> parse(std::string_view text);
    static std::string serialize(const Value& value);
};

} // namespace orbisend

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbisend {

// The "Content-Range" header of a 206 or 416 answer: "bytes FIRST-LAST/TOTAL" or
// "bytes */TOTAL"; TOTAL may be "*" for an unknown length.
struct HTTPContentRange {
    // Absent for the "*/TOTAL" form of an unsatisfiable range.
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    // Absent when the server does not know the length.
    std::optional<std::uint64_t> total;

    // Nothing for anything else, including a range that ends before it starts or past its total.
    static std::optional<HTTPContentRange> parse(std::string_view header);
};

} // namespace orbisend

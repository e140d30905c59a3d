#pragma once

#include <functional>
#include <string_view>

namespace orbisend {

// The small records the transfer keeps beside its files (partial items, digest marks): a header
// line naming the format and its version, then one "field value" line each. Lines without a
// space are passed over; the caller checks what the fields say.
// Calls field for each line after the header, in order; false when the first line is not header.
bool readRecordLines(std::string_view text, std::string_view header,
    const std::function<void(std::string_view field, std::string_view value)>& field);

} // namespace orbisend

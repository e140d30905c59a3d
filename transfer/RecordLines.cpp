/*
 * Splits a record into field-value pairs at each line's first space, after checking the header
 * line.
 */
#include "transfer/RecordLines.h"

namespace orbisend {

bool readRecordLines(std::string_view text, std::string_view header,
    const std::function<void(std::string_view field, std::string_view value)>& field)
{
    // Without any newline, the whole text must equal the header and no field is reported.
    std::size_t end = text.find('\n');
    if (text.substr(0, end) != header)
        return false;
    while (end != std::string_view::npos) {
        const std::size_t start = end + 1;
        end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos)
            field(line.substr(0, space), line.substr(space + 1));
    }
    return true;
}

} // namespace orbisend

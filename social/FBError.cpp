/*
 * Builds a log line: the message, plus a nonzero code, as "expired (code 190)".
 */
#include "social/FBError.h"

namespace orbisend {

std::string FBError::description() const
{
    std::string text = message;
    if (code != 0)
        text += " (code " + std::to_string(code) + ")";
    return text;
}

} // namespace orbisend

#pragma once

#include <string>
#include <string_view>

namespace orbisend {

// Quoted-printable as mail and vCard 2.1 write it: "=XX" is the byte XX (either case of hex
// digits); an "=" that starts no such pair stays as it is.
std::string decodeQuotedPrintable(std::string_view text);

} // namespace orbisend

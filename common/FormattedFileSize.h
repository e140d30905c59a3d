#pragma once

#include <cstdint>
#include <string>

namespace orbisend {

// A byte count as the screens show it, in decimal units: "0 bytes", "1 byte", "999 bytes",
// "1.5 kB", "300.6 MB", "1.4 GB".
std::string formattedFileSize(std::uint64_t bytes);
// A number printed with a point ("1.5"), with the language's decimal separator ("1,5").
std::string withDecimalSeparator(std::string number);

} // namespace orbisend

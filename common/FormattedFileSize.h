#pragma once

#include <cstdint>
#include <string>

namespace orbisend {

// A byte count as the screens show it: "0 bytes", "1023 bytes", "1.5 KB", "5.00 MB", "1.500 GB".
std::string formattedFileSize(std::uint64_t bytes);

} // namespace orbisend

#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "foundation/Value.h"

namespace orbisend {

// A zlib stream of the bytes coded as literals only: one block with a Huffman code made for
// them, or stored blocks when coding would not save a tenth. What zlib makes with
// Z_HUFFMAN_ONLY, several times faster: for the PNG of every thumbnail sent.
Data deflateLiterals(std::span<const std::uint8_t> bytes);

// How often each byte value occurs.
using ByteCounts = std::array<std::uint32_t, 256>;
// The same with the counts of bytes already made, by a caller that counted while it wrote them.
Data deflateLiterals(std::span<const std::uint8_t> bytes, const ByteCounts& counts);

} // namespace orbisend

#pragma once

#include <cstdint>
#include <span>

#include "foundation/Value.h"

namespace orbisend {

// A zlib stream of the bytes coded as literals only: one block with a Huffman code made for
// them, or stored blocks when coding would not save a tenth. What zlib makes with
// Z_HUFFMAN_ONLY, several times faster: for the PNG of every thumbnail sent.
Data deflateLiterals(std::span<const std::uint8_t> bytes);

} // namespace orbisend

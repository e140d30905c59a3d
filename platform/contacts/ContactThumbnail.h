#pragma once

#include "foundation/Value.h"

namespace orbisend {

// The side of a person's thumbnail in pixels: the detail header and the transfer overlay show it
// at 64 points, so twice that and a little more keeps it sharp on dense screens.
inline constexpr int contactThumbnailSide = 160;

// A square aspect-fill PNG of a person's picture; empty when the picture cannot be decoded.
Data contactThumbnail(const Data& imageData);

} // namespace orbisend

#pragma once

#include "platform/media/Image.h"

namespace orbisend {

// Turns and mirrors a picture as an EXIF orientation (1 to 8) asks, so that it shows upright:
// for pictures decoded without their own EXIF block, such as a photo's embedded thumbnail. Any
// other number leaves the picture as it is.
Image orientedImage(const Image& image, int orientation);

// The centre of a picture cut to the given aspect (width over height): an embedded thumbnail
// of a wide photo is often letterboxed into 4:3 with black bars. Unchanged when it already has
// the aspect, to within a pixel.
Image croppedToAspect(const Image& image, int aspectWidth, int aspectHeight);

} // namespace orbisend

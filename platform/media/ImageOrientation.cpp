/*
 * Reshapes decoded RGBA pictures in two ways. One maps each output pixel back to the stored pixel
 * for an EXIF orientation. The other copies a centred window of the requested aspect. Both hand
 * back the input untouched for an empty picture or an argument out of range.
 */
#include "platform/media/ImageOrientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orbisend {

Image orientedImage(const Image& image, int orientation)
{
    if (image.isEmpty() || orientation < 2 || orientation > 8)
        return image;
    const int width = image.width;
    const int height = image.height;
    // Orientations 5 to 8 transpose, so width and height trade places while the pixel count, and
    // so the buffer size, stays the same.
    const bool swaps = orientation >= 5;
    Image turned;
    turned.width = swaps ? height : width;
    turned.height = swaps ? width : height;
    turned.rgba.resize(image.rgba.size());
    for (int y = 0; y < turned.height; ++y) {
        for (int x = 0; x < turned.width; ++x) {
            // The stored pixel that shows at (x, y).
            int sourceX = x;
            int sourceY = y;
            switch (orientation) {
            case 2:
                sourceX = width - 1 - x;
                break;
            case 3:
                sourceX = width - 1 - x;
                sourceY = height - 1 - y;
                break;
            case 4:
                sourceY = height - 1 - y;
                break;
            case 5:
                sourceX = y;
                sourceY = x;
                break;
            // For example, a stored 4x2 picture turns to 2x4, and output (0,0) takes stored (0,1).
            case 6:
                sourceX = y;
                sourceY = height - 1 - x;
                break;
            case 7:
                sourceX = width - 1 - y;
                sourceY = height - 1 - x;
                break;
            case 8:
                sourceX = width - 1 - y;
                sourceY = x;
                break;
            default:
                break;
            }
            std::memcpy(turned.rgba.data() + (std::size_t(y) * turned.width + x) * 4,
                image.rgba.data() + (std::size_t(sourceY) * width + sourceX) * 4, 4);
        }
    }
    return turned;
}

Image croppedToAspect(const Image& image, int aspectWidth, int aspectHeight)
{
    if (image.isEmpty() || aspectWidth <= 0 || aspectHeight <= 0)
        return image;
    const double aspect = double(aspectWidth) / aspectHeight;
    int width = image.width;
    int height = image.height;
    // A picture wider than the aspect keeps its height and loses width; otherwise it loses height.
    // For example, 640x480 to 16:9 gives height lround(640 / 1.778) = 360 and top 60.
    if (double(width) / height > aspect)
        width = std::max(1, int(std::lround(height * aspect)));
    else
        height = std::max(1, int(std::lround(width / aspect)));
    // Differences of at most one pixel come from rounding alone and cost no copy.
    if (image.width - width <= 1 && image.height - height <= 1)
        return image;
    Image cropped;
    cropped.width = width;
    cropped.height = height;
    cropped.rgba.resize(std::size_t(width) * height * 4);
    const int left = (image.width - width) / 2;
    const int top = (image.height - height) / 2;
    for (int y = 0; y < height; ++y)
        std::memcpy(cropped.rgba.data() + std::size_t(y) * width * 4,
            image.rgba.data() + (std::size_t(top + y) * image.width + left) * 4, std::size_t(width) * 4);
    return cropped;
}

} // namespace orbisend

/*
 * Builds seeded media payloads for transfer tests, so each seed gives repeatable, distinct bytes.
 */
#include "tests/transfer/TransferFixture.h"

namespace orbisend::testing {

Data jpegPhoto(int width, int height, std::uint8_t seed)
{
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width * height * 4));
    for (std::size_t index = 0; index < image.rgba.size(); ++index)
        image.rgba[index] = static_cast<std::uint8_t>(index * seed + (index >> 6));
    return encodeJPEG(image, 90);
}

Data mp4Video(std::size_t size, std::uint8_t seed)
{
    Data bytes = patternBytes(size, seed);
    static constexpr std::uint8_t header[]
        = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'};
    // The header copy is clipped to size, so a payload shorter than the header holds only its
    // first bytes.
    std::copy(std::begin(header), std::begin(header) + std::min(size, sizeof header), bytes.begin());
    return bytes;
}

} // namespace orbisend::testing

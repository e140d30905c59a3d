#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/photos/PhotoLibrary.h"
#include "testing/foundation/ManualRunLoop.h"

namespace orbisend::testing {

// A picture with a gradient and a few hard edges, so that scaling and cropping mistakes show.
inline Image makeTestImage(int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.rgba.data() + (std::size_t(y) * width + x) * 4;
            pixel[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            pixel[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            pixel[2] = ((x / 8 + y / 8) % 2) ? 200 : 40;
            pixel[3] = 255;
        }
    }
    return image;
}

// A JPEG with an EXIF block in front, as cameras write them: a re-encode would lose it.
inline Data makeCameraJPEG(int width, int height)
{
    Data encoded = encodeJPEG(makeTestImage(width, height), 85);
    const std::string exif = std::string("Exif\0\0", 6) + "MM\0*\0\0\0\x08\0\0orbisend-test-camera";
    Data segment {
        0xFF, 0xE1, static_cast<std::uint8_t>((exif.size() + 2) >> 8), static_cast<std::uint8_t>(exif.size() + 2)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    encoded.insert(encoded.begin() + 2, segment.begin(), segment.end());
    return encoded;
}

// The first box of an MP4 file and a little payload: enough for the content checks.
inline Data makeFakeMP4()
{
    const std::string header("\0\0\0\x18"
                             "ftypmp42\0\0\0\0mp42isom"
                             "\0\0\0\x10mdat0123456789ab",
        40);
    return Data(header.begin(), header.end());
}

// Reads an asset whole through getBytes in chunks of the transfer's size.
inline Data readAll(const Asset& asset)
{
    Data bytes;
    std::vector<std::uint8_t> chunk(5000);
    for (std::uint64_t offset = 0;;) {
        const auto read = asset.getBytes(chunk, offset);
        if (!read || *read == 0)
            break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*read));
        offset += *read;
    }
    return bytes;
}

} // namespace orbisend::testing

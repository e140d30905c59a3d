// libjpeg reports a fatal error by calling back, expecting no return: it jumps back here with
// longjmp. Nothing between setjmp and a jump owns a resource but the decompressor itself, so
// the jump skips no destructor.
#include "platform/media/JpegDecoder.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace orbisend {

namespace {

struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr decompressor)
{
    std::longjmp(reinterpret_cast<Failure*>(decompressor->err)->jump, 1);
}

// Warnings (a truncated stream filled with grey, for one) are not fatal and go unsaid.
void ignore(j_common_ptr, int) { }
void ignore(j_common_ptr) { }

} // namespace

std::optional<Image> decodeJpegWithLibjpeg(
    std::span<const std::uint8_t> bytes, int minimumSide, std::uint64_t maxPixels, DctScales scales)
{
    if (bytes.empty() || bytes.size() > ULONG_MAX)
        return std::nullopt;
    jpeg_decompress_struct decompressor {};
    Failure failure {};
    decompressor.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jumpBack;
    failure.manager.emit_message = ignore;
    failure.manager.output_message = ignore;
    // Made before the jump point and only written through after it.
    const auto image = std::make_unique<Image>();
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&decompressor);
        return std::nullopt;
    }
    jpeg_create_decompress(&decompressor);
    jpeg_mem_src(&decompressor, bytes.data(), static_cast<unsigned long>(bytes.size()));
    const bool readable = jpeg_read_header(&decompressor, TRUE) == JPEG_HEADER_OK
        && decompressor.jpeg_color_space != JCS_CMYK && decompressor.jpeg_color_space != JCS_YCCK;
    if (!readable) {
        jpeg_destroy_decompress(&decompressor);
        return std::nullopt;
    }
    decompressor.out_color_space = JCS_EXT_RGBA;
    const std::uint64_t shorter = std::min(decompressor.image_width, decompressor.image_height);
    // A scaled side is rounded up.
    const auto smaller = [scales](unsigned eighths) { return scales == DctScales::Halves ? eighths / 2 : eighths - 1; };
    unsigned eighths = 8;
    while (minimumSide > 0 && eighths > 1 && (shorter * smaller(eighths) + 7) / 8 >= std::uint64_t(minimumSide))
        eighths = smaller(eighths);
    decompressor.scale_num = eighths;
    decompressor.scale_denom = 8;
    jpeg_calc_output_dimensions(&decompressor);
    const std::uint64_t width = decompressor.output_width;
    const std::uint64_t height = decompressor.output_height;
    if (width == 0 || height == 0 || width * height > maxPixels || width > INT_MAX || height > INT_MAX) {
        jpeg_destroy_decompress(&decompressor);
        return std::nullopt;
    }
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->rgba.resize(width * height * 4);
    jpeg_start_decompress(&decompressor);
    if (decompressor.output_width != width || decompressor.output_height != height
        || decompressor.output_components != 4) {
        jpeg_destroy_decompress(&decompressor);
        return std::nullopt;
    }
    while (decompressor.output_scanline < decompressor.output_height) {
        JSAMPROW row = image->rgba.data() + std::size_t(decompressor.output_scanline) * width * 4;
        jpeg_read_scanlines(&decompressor, &row, 1);
    }
    jpeg_finish_decompress(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    return std::move(*image);
}

} // namespace orbisend

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/media/MovieDuration.h"

// Reads arbitrary bytes as a movie's boxes; a length, when one comes out, is a real number.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const orbisend::MovieReader read = [bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
        if (offset >= bytes.size())
            return 0;
        const std::size_t count = std::min<std::size_t>(buffer.size(), bytes.size() - std::size_t(offset));
        std::memcpy(buffer.data(), bytes.data() + offset, count);
        return count;
    };
    const std::optional<double> seconds = orbisend::movieDuration(read, size);
    if (seconds && (!std::isfinite(*seconds) || *seconds < 0))
        std::abort();
    return 0;
}

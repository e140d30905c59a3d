// The update check's lookup reply comes from a server: whatever bytes arrive, reading the store
// version never fails, and comparing any two versions is an order (a version equals itself, and
// the comparison turns round when the sides do).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "info/Harpy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using orbisend::Harpy;
    const orbisend::Data bytes(data, data + size);
    const auto version = Harpy::storeVersionFromLookup(bytes);
    const std::string text(bytes.begin(), bytes.end());
    const std::string other = version.value_or("1.9");
    if (Harpy::compareVersions(text, text) != 0)
        std::abort();
    if (Harpy::compareVersions(text, other) != -Harpy::compareVersions(other, text))
        std::abort();
    return 0;
}

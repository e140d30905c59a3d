#include <cstdint>
#include <string_view>

#include "foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed = orbisend::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed)
        (void)orbisend::Json::serialize(*parsed);
    return 0;
}

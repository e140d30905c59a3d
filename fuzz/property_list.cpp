#include <cstdint>
#include <span>

#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed = orbisend::PropertyList::parse(std::span(data, size));
    if (parsed) {
        // Whatever parses must serialize to text that parses back to a value that serializes the
        // same (characters XML cannot hold are replaced on the first write, so not always equal).
        const std::string text = orbisend::PropertyList::serialize(*parsed);
        const auto again
            = orbisend::PropertyList::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (!again || orbisend::PropertyList::serialize(*again) != text)
            __builtin_trap();
    }
    return 0;
}

#include <cstdint>
#include <span>

#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed = orbisend::PropertyList::parse(std::span(data, size));
    if (!parsed)
        return 0;
    // Whatever parses must serialize to text that parses back. The first write replaces
    // characters XML cannot hold, which may reorder a dictionary's keys or merge two of them, so
    // the text is stable from the second write on.
    const auto reparse = [](const std::string& text) {
        return orbisend::PropertyList::parse(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    const auto again = reparse(orbisend::PropertyList::serialize(*parsed));
    if (!again)
        __builtin_trap();
    const std::string stable = orbisend::PropertyList::serialize(*again);
    const auto third = reparse(stable);
    if (!third || orbisend::PropertyList::serialize(*third) != stable)
        __builtin_trap();
    return 0;
}

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "uikit/ScriptedUser.h"

// Reads arbitrary bytes as a user script: either steps with known verbs or an error, never more
// steps than lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    const auto steps = orbisend::ui::ScriptedUser::parse(script);
    if (steps && steps->size() > size)
        std::abort();
    return 0;
}

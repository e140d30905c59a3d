// The store lookup's reply comes from a server: whatever bytes arrive, scanning them for the
// fields tell-a-friend reads ends, and what it returns is no longer than the reply.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TextEncoding.h"
#include "info/LookupValueScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply = orbisend::sanitizedUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char* key : {"primaryGenreName", "artworkUrl100", "trackName", "sellerName"}) {
        const auto value = orbisend::scanLookupValue(key, reply);
        // Escapes only shrink; a \u escape of six characters becomes at most four bytes.
        if (value && value->size() > reply.size())
            std::abort();
    }
    return 0;
}

// The notice file and its button addresses come from a server: whatever bytes arrive, the
// parser returns 7 fields that join back to the text or nothing, and address checks never fail.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "info/ContentServer.h"
#include "info/KPNotifications.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using orbisend::KPNotifications;
    const orbisend::Data bytes(data, data + size);
    const std::string text = KPNotifications::getStringFromData(bytes);
    if (!text.empty() && text != std::string(bytes.begin(), bytes.end()))
        std::abort();
    const auto fields = KPNotifications::fieldsFromString(text);
    if (fields) {
        std::string joined = (*fields)[0];
        for (std::size_t index = 1; index < fields->size(); ++index)
            joined += ";" + (*fields)[index];
        if (joined != text)
            std::abort();
        (void)KPNotifications::isOpenableAddress((*fields)[3]);
        (void)KPNotifications::isOpenableAddress((*fields)[5]);
    }
    (void)KPNotifications::isOpenableAddress(text);
    if (const auto base = orbisend::ContentServer::normalise(text))
        (void)orbisend::ContentServer::hostName(*base);
    return 0;
}

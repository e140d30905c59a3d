#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/peer/DeviceIdentity.h"
#include "platform/peer/TlsLinkSecurity.h"
#include "tests/peer/TlsTestPeers.h"

namespace {

using namespace orbisend;

const LinkSecurity& serverSecurity()
{
    static const std::shared_ptr<const LinkSecurity> security = [] {
        auto identity = DeviceIdentity::generate();
        auto made = identity ? TlsLinkSecurity::make(*identity) : Error {identity.error()};
        if (!made)
            std::abort();
        return *made;
    }();
    return *security;
}

} // namespace

// The first byte chooses what a stranger feeds: 0, the bytes that reach a link before and during
// its TLS handshake (in uneven pieces, as a socket hands them over); 1, a device identity file
// (which may be damaged). Neither may crash, hang or end in a secured link.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    if (data[0] == 1) {
        (void)DeviceIdentity::fromPem(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
        return 0;
    }
    testing::MemoryPipe pipe;
    auto channel = serverSecurity().channel(LinkSecurity::Role::Server, pipe.serverEnd());
    std::size_t offset = 0;
    std::size_t piece = 1;
    while (offset < input.size()) {
        const std::size_t length = std::min(piece, input.size() - offset);
        pipe.toServer.insert(pipe.toServer.end(), input.begin() + static_cast<std::ptrdiff_t>(offset),
            input.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
        piece = piece * 2 + 1;
        const Result<bool> secured = channel->handshake();
        if (!secured)
            break;
        // Without the client's key nobody can finish the handshake.
        if (*secured)
            std::abort();
    }
    return 0;
}

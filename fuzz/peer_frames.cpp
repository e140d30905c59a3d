#include <algorithm>
#include <cstdint>
#include <span>

#include "foundation/DisplayName.h"
#include "platform/peer/PeerSession.h"
#include "platform/peer/PeerWireProtocol.h"

namespace wire = orbisend::PeerWireProtocol;

// The input is what a stranger may send: a link's byte stream, or a beacon datagram. Every
// beacon and handshake decoded carries a name already safe to show, and encodes to bytes that
// decode to the same again; the decoder's buffer must stay within one frame of what it was fed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);

    if (auto beacon = wire::decodeBeacon(input)) {
        if (orbisend::sanitizedDisplayName(beacon->displayName) != beacon->displayName)
            __builtin_trap();
        const auto again = wire::decodeBeacon(wire::encodeBeacon(*beacon));
        if (!again || wire::encodeBeacon(*again) != wire::encodeBeacon(*beacon))
            __builtin_trap();
    }

    // Fed in uneven pieces, as a socket would hand them over.
    wire::FrameDecoder decoder(orbisend::PeerSession::maximumPacketSize);
    std::size_t offset = 0;
    std::size_t piece = 1;
    while (offset < size) {
        const std::size_t length = std::min(piece, size - offset);
        decoder.feed(input.subspan(offset, length));
        offset += length;
        piece = piece * 3 + 1;
        for (;;) {
            auto frame = decoder.next();
            if (!frame || !*frame)
                break;
            if ((*frame)->type == wire::FrameType::Hello) {
                if (auto hello = wire::decodeHello((*frame)->payload)) {
                    if (orbisend::sanitizedDisplayName(hello->displayName) != hello->displayName)
                        __builtin_trap();
                    const auto again = wire::decodeHello(wire::encodeHello(*hello));
                    if (!again || wire::encodeHello(*again) != wire::encodeHello(*hello))
                        __builtin_trap();
                }
            }
        }
        if (decoder.bufferedBytes() > wire::frameHeaderSize + orbisend::PeerSession::maximumPacketSize + piece)
            __builtin_trap();
        if (decoder.failed())
            break;
    }
    return 0;
}

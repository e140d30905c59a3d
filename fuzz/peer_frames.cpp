#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/peer/PeerSession.h"
#include "platform/peer/PeerWireProtocol.h"

namespace wire = orbisend::PeerWireProtocol;

// The input is what a stranger may send: a link's byte stream, or a beacon datagram. Every
// frame and handshake decoded must encode back to the same bytes, and the decoder's buffer
// must stay within one frame of what it was fed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);

    if (auto beacon = wire::decodeBeacon(input)) {
        const auto again = wire::encodeBeacon(*beacon);
        if (!std::equal(again.begin(), again.end(), input.begin(), input.end()))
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
                    const auto again = wire::encodeHello(*hello);
                    if (again != (*frame)->payload)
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

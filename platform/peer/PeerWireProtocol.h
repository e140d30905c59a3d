#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/Packet.h"
#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// The bytes two local-network sessions exchange. Links carry frames: a 4-byte big-endian payload
// length, a 1-byte type, the payload. Beacons are single datagrams. Everything here is bounded
// and checked, because every byte comes from whoever can reach the port.
namespace PeerWireProtocol {

// 2: links are TLS 1.3, beacons carry the device's fingerprint.
inline constexpr std::uint16_t protocolVersion = 2;
inline constexpr std::size_t frameHeaderSize = 5;
// Control frames (everything but data) are small; a longer one is garbage.
inline constexpr std::size_t maximumControlPayload = 1024;
inline constexpr std::size_t maximumTextLength = 255;
inline constexpr std::size_t maximumBeaconSize = 1024;
inline constexpr std::size_t fingerprintSize = 32; // a SHA-256, sent as bytes

enum class FrameType : std::uint8_t {
    Hello = 1,
    ConnectRequest = 2,
    Accept = 3,
    Deny = 4,
    Data = 5,
    KeepAlive = 6,
    Bye = 7,
};

struct Frame {
    FrameType type = FrameType::KeepAlive;
    Packet payload;
};

// Who is at the other end of a link; the first frame each side sends, inside TLS. The key behind
// it is the certificate's, proven in the TLS handshake.
struct Hello {
    std::uint16_t version = protocolVersion;
    std::string sessionID;
    std::string peerID;
    std::string displayName;
    bool operator==(const Hello&) const = default;
};

// What a session announces by datagram: here I am (or: I am gone), links go to this port, and my
// certificate has this fingerprint (64 hex digits; a link to me must present that certificate).
struct Beacon {
    enum class Kind : std::uint8_t { Announce = 1, Goodbye = 2 };
    std::uint16_t version = protocolVersion;
    Kind kind = Kind::Announce;
    std::uint16_t port = 0;
    std::string sessionID;
    std::string peerID;
    std::string displayName;
    std::string fingerprint;
    bool operator==(const Beacon&) const = default;
};

// The 5 header bytes of a frame whose payload has payloadSize bytes.
std::array<std::uint8_t, frameHeaderSize> frameHeader(FrameType type, std::size_t payloadSize);
orbisend::Data encodeFrame(FrameType type, std::span<const std::uint8_t> payload = {});

orbisend::Data encodeHello(const Hello& hello);
// Any version is decoded so the caller can name it when it refuses it.
Result<Hello> decodeHello(std::span<const std::uint8_t> payload);

orbisend::Data encodeBeacon(const Beacon& beacon);
Result<Beacon> decodeBeacon(std::span<const std::uint8_t> datagram);

// Cuts a byte stream into frames. The stream is read into buffers the decoder owns, and a large
// data frame's payload is handed on as a piece of that buffer, not copied out: the buffer is
// written again only once no packet holds it. A header announcing more than the limit for its
// type, or an unknown type, is an error, after which the decoder stays failed. Memory stays
// bounded whatever the peer sends: the buffers packets may hold come to at most
// mostSharedBytes; past that, frames are copied out of a buffer of the decoder's own, as small
// frames always are, and the copies are what the receiving side counts against its limits.
class FrameDecoder {
public:
    // Sixteen of the blocks a link reads into: more than the receiving engine queues before it
    // stops reading, so the copying fallback is for peers that leave gaps between packets.
    static constexpr std::size_t blockSize = 512 * 1024;
    static constexpr std::size_t mostSharedBytes = 16 * blockSize;

    explicit FrameDecoder(std::size_t maximumDataPayload);

    void feed(std::span<const std::uint8_t> bytes);
    // Room for up to size bytes to be read straight into; commit() says how many arrived.
    std::span<std::uint8_t> prepare(std::size_t size);
    void commit(std::size_t size);

    // The next whole frame, nothing while one is incomplete, or the reason the stream is bad.
    Result<std::optional<Frame>> next();
    std::size_t bufferedBytes() const { return m_end - m_start; }
    bool failed() const { return !m_error.empty(); }
    // Bytes of the decoder's buffers, those packets hold included.
    std::size_t heldBytes() const;

private:
    // Whether a packet still holds the buffer being read into.
    bool currentHeld() const;
    std::shared_ptr<Data> freeBlock(std::size_t size);
    // Makes block (the decoder's own buffer, given none) the one read into, the partial frame moved
    // to its start.
    void moveTailTo(std::shared_ptr<Data> block);

    std::size_t m_maximumDataPayload;
    // Blocks that packets may share; one is reused once no packet holds it.
    std::vector<std::shared_ptr<Data>> m_blocks;
    // Never shared: read into while every block is held, and frames cut from it are copied.
    Data m_own;
    // The buffer being read into: one of the blocks (m_currentBlock set) or m_own.
    Data* m_current = nullptr;
    std::shared_ptr<Data> m_currentBlock;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    std::string m_error;
};

} // namespace PeerWireProtocol
} // namespace orbisend

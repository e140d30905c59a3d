#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "foundation/Result.h"

namespace orbisend {

// One link's byte stream as its session sees it: plaintext in and out, and who is at the other
// end, proven in the handshake. The channel reaches the network only through its transport's two
// functions; it knows no socket, so two channels joined in memory talk as over a network.
class LinkChannel {
public:
    struct Transport {
        // Moves up to into.size() bytes that arrived from the network into into; how many moved
        // (0: none are waiting now).
        std::function<std::size_t(std::span<std::uint8_t> into)> read;
        // Hands bytes to the network, which takes them all.
        std::function<void(std::span<const std::uint8_t> bytes)> write;
        // The same for several pieces in order, in one call (a gathering write).
        std::function<void(std::span<const std::span<const std::uint8_t>> pieces)> writePieces;
    };

    virtual ~LinkChannel() = default;

    // Moves the handshake on with what has arrived: true once both ends proved their keys, false
    // while it waits for the peer. An error ends the link.
    [[nodiscard]] virtual Result<bool> handshake() = 0;
    // The fingerprint of the certificate the peer proved it holds; empty until the handshake ends.
    virtual const std::string& peerFingerprint() const = 0;
    // Plaintext that arrived, up to into.size() bytes; 0 when nothing whole is waiting, or once the
    // peer ended the stream (ended()). An error ends the link.
    [[nodiscard]] virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;
    virtual bool ended() const = 0;
    // Takes plaintext once the handshake is done. Small writes are gathered and leave in large
    // pieces, when enough is gathered or on flush().
    [[nodiscard]] virtual Status write(std::span<const std::uint8_t> plaintext) = 0;
    // Several pieces of plaintext in order, as one write: a batch of frames leaves in large
    // pieces without being copied piece by piece.
    [[nodiscard]] virtual Status writePieces(std::span<const std::span<const std::uint8_t>> pieces)
    {
        for (const auto piece : pieces)
            if (Status written = write(piece); !written)
                return written;
        return success();
    }
    [[nodiscard]] virtual Status flush() = 0;
    // Plaintext taken but not yet handed to the network.
    virtual std::size_t gatheredBytes() const = 0;
    // Sends what is gathered and ends the stream in order; nothing can be written after.
    virtual void close() = 0;
};

// How a session secures its links: this device's identity, and a channel for each link.
class LinkSecurity {
public:
    enum class Role { Client, Server }; // the side that opened the link is the client

    virtual ~LinkSecurity() = default;
    // This device's fingerprint, announced in beacons and proven in every handshake.
    virtual const std::string& fingerprint() const = 0;
    virtual std::unique_ptr<LinkChannel> channel(Role role, LinkChannel::Transport transport) const = 0;
};

} // namespace orbisend

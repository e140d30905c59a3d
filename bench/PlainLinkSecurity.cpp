/*
 * Gives benchmarks a LinkSecurity whose channels pass bytes unchanged over the given transport.
 * PlainLinkSecurity draws a random lowercase hex fingerprint once. Each channel it makes sends
 * that fingerprint first, then reads the peer's claim of the same length and takes it as the
 * peer's fingerprint, with nothing proving it.
 */
#include "bench/PlainLinkSecurity.h"

#include <random>

#include "platform/peer/DeviceIdentity.h"

namespace orbisend {

namespace {

class PlainLinkChannel final : public LinkChannel {
public:
    PlainLinkChannel(std::string fingerprint, Transport transport)
        : m_fingerprint(std::move(fingerprint))
        , m_transport(std::move(transport))
    { }

    // Each side states its fingerprint first; the session then checks it as it would a proven one.
    Result<bool> handshake() override
    {
        // m_stated makes the fingerprint go out only once, even when handshake is called again
        // after an incomplete read.
        if (!m_stated) {
            m_transport.write(
                std::span(reinterpret_cast<const std::uint8_t*>(m_fingerprint.data()), m_fingerprint.size()));
            m_stated = true;
        }
        // m_claim lives on between calls, so a read of no bytes answers false and a later call
        // carries on where it stopped; wanted is at most hexDigits, so it always fits the buffer.
        while (m_claim.size() < Fingerprint::hexDigits) {
            char buffer[Fingerprint::hexDigits];
            const std::size_t wanted = Fingerprint::hexDigits - m_claim.size();
            const std::size_t got = m_transport.read(std::span(reinterpret_cast<std::uint8_t*>(buffer), wanted));
            if (got == 0)
                return false;
            m_claim.append(buffer, got);
        }
        // A claim of full length that isWellFormed rejects fails the handshake with an Error, not
        // with false.
        if (!Fingerprint::isWellFormed(m_claim))
            return Error {"no fingerprint stated"};
        m_peerFingerprint = m_claim;
        return true;
    }
    const std::string& peerFingerprint() const override { return m_peerFingerprint; }
    Result<std::size_t> read(std::span<std::uint8_t> into) override { return m_transport.read(into); }
    bool ended() const override { return false; }
    Status write(std::span<const std::uint8_t> plaintext) override
    {
        m_transport.write(plaintext);
        return success();
    }
    Status writePieces(std::span<const std::span<const std::uint8_t>> pieces) override
    {
        m_transport.writePieces(pieces);
        return success();
    }
    // Writes go straight to the transport, so nothing is ever held back to be flushed or counted
    // as gathered.
    Status flush() override { return success(); }
    std::size_t gatheredBytes() const override { return 0; }
    void close() override { }

private:
    std::string m_fingerprint;
    Transport m_transport;
    bool m_stated = false;
    std::string m_claim;
    std::string m_peerFingerprint;
};

class PlainLinkSecurity final : public LinkSecurity {
public:
    PlainLinkSecurity()
    {
        std::random_device random;
        static constexpr char digits[] = "0123456789abcdef";
        // Each character is one of the sixteen lowercase hex digits, drawn from the platform's
        // random device.
        for (std::size_t index = 0; index < Fingerprint::hexDigits; ++index)
            m_fingerprint += digits[random() % 16];
    }
    const std::string& fingerprint() const override { return m_fingerprint; }
    std::unique_ptr<LinkChannel> channel(Role, LinkChannel::Transport transport) const override
    {
        // The role is ignored because both sides run the same state-then-read handshake.
        return std::make_unique<PlainLinkChannel>(m_fingerprint, std::move(transport));
    }

private:
    std::string m_fingerprint;
};

} // namespace

std::shared_ptr<const LinkSecurity> makePlainLinkSecurity() { return std::make_shared<PlainLinkSecurity>(); }

} // namespace orbisend

#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "foundation/Value.h"
#include "platform/peer/DeviceIdentity.h"
#include "platform/peer/LinkSecurity.h"
#include "platform/peer/OpenSsl.h"

namespace orbisend::testing {

// What can be wrong with a certificate a test peer presents.
enum class CertificateFault { None, Expired, SignedByAnotherKey, RsaKey };

// An identity whose certificate has the fault; its private key always matches the certificate.
DeviceIdentity craftedIdentity(CertificateFault fault);

// A TLS 1.3 client that presents what the test gives it (or no certificate at all), with the
// network side in memory: feed it what the server wrote, send on what it writes.
class RawTlsClient {
public:
    explicit RawTlsClient(const DeviceIdentity* identity);

    void receive(std::span<const std::uint8_t> fromNetwork);
    Data takeOutgoing();
    enum class Progress { Waiting, Done, Failed };
    Progress handshake();
    void write(std::span<const std::uint8_t> plaintext);
    // Everything readable now; failed() tells whether the server broke the link with an alert.
    Data read();
    bool failed() const { return m_failed; }
    std::string serverFingerprint() const;

private:
    OpenSsl::Context m_context;
    OpenSsl::Connection m_ssl;
    BIO* m_incoming = nullptr; // owned by the connection
    BIO* m_outgoing = nullptr;
    bool m_failed = false;
};

// Two ends of an in-memory network: what one side writes, the other reads.
struct MemoryPipe {
    std::deque<std::uint8_t> toServer;
    std::deque<std::uint8_t> toClient;

    static LinkChannel::Transport end(std::deque<std::uint8_t>& incoming, std::deque<std::uint8_t>& outgoing);
    LinkChannel::Transport clientEnd() { return end(toClient, toServer); }
    LinkChannel::Transport serverEnd() { return end(toServer, toClient); }
};

} // namespace orbisend::testing

#include "platform/peer/TlsLinkSecurity.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include <openssl/err.h>
#include <openssl/pem.h>
#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "foundation/Value.h"
#include "platform/peer/OpenSsl.h"

namespace orbisend {

namespace {

// Four full records: small packets leave in records of the largest size, and a gathered piece
// costs one copy instead of a record (with its header, tag and cipher set-up) per packet.
constexpr std::size_t gatherLimit = 4 * 16 * 1024;
// A batch of frames is sealed in one call up to this much: one pass of the cipher over a large
// piece, and the records it makes leave in one write to the network. Half a MiB keeps the
// sender small; larger batches held more memory without going faster.
constexpr std::size_t batchLimit = 512 * 1024;
// Room for several records per read from the network.
constexpr std::size_t networkReadBuffer = 64 * 1024 + 512;

// AES-GCM where the processor has AES instructions, ChaCha20 where it has not: each is the fast
// one there. The server honours a client that puts ChaCha20 first (its processor lacks AES).
bool processorHasAes()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("aes");
#elif defined(__aarch64__)
    return (getauxval(AT_HWCAP) & HWCAP_AES) != 0;
#else
    return false;
#endif
}

const char* preferredCiphersuites()
{
    return processorHasAes() ? "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384"
                             : "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384";
}

// Whether the peer is the device the user means is decided above, on its fingerprint; here any
// certificate passes, and its form is checked once the handshake is done.
int acceptForCheckingLater(int, X509_STORE_CTX*) { return 1; }

Status checkPeerCertificate(X509* certificate)
{
    if (!certificate)
        return Error {"the peer presented no certificate"};
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (!key)
        return Error {"malformed certificate: no usable key"};
    const bool edwards = EVP_PKEY_get_id(key) == EVP_PKEY_ED25519;
    char group[32] = {};
    std::size_t groupLength = 0;
    const bool nist = EVP_PKEY_get_id(key) == EVP_PKEY_EC
        && EVP_PKEY_get_group_name(key, group, sizeof group, &groupLength) == 1
        && std::string_view(group, groupLength) == "prime256v1";
    if (!edwards && !nist)
        return Error {"malformed certificate: neither an Ed25519 nor a P-256 key"};
    if (X509_verify(certificate, key) != 1) {
        ERR_clear_error();
        return Error {"malformed certificate: not signed by its own key"};
    }
    const int expiry = X509_cmp_current_time(X509_get0_notAfter(certificate));
    if (expiry == 0)
        return Error {"malformed certificate: unreadable expiry"};
    if (expiry < 0)
        return Error {"the peer's certificate has expired"};
    return success();
}

class TlsLinkChannel final : public LinkChannel {
public:
    TlsLinkChannel(SSL_CTX& context, const BIO_METHOD& method, LinkSecurity::Role role, Transport transport)
        : m_transport(std::move(transport))
        , m_ssl(SSL_new(&context))
    {
        BIO* bio = m_ssl ? BIO_new(&method) : nullptr;
        if (!bio) {
            m_ssl.reset();
            return;
        }
        BIO_set_data(bio, this);
        BIO_set_init(bio, 1);
        SSL_set_bio(m_ssl.get(), bio, bio); // the connection owns it now
        if (role == LinkSecurity::Role::Client)
            SSL_set_connect_state(m_ssl.get());
        else
            SSL_set_accept_state(m_ssl.get());
    }
    // The transport calls back with this object's address.
    TlsLinkChannel(const TlsLinkChannel&) = delete;
    TlsLinkChannel& operator=(const TlsLinkChannel&) = delete;

    Result<bool> handshake() override
    {
        if (m_secured)
            return true;
        if (!m_ssl || m_closed)
            return Error {"the link has no TLS connection"};
        ERR_clear_error();
        const int result = SSL_do_handshake(m_ssl.get());
        if (result != 1) {
            if (SSL_get_error(m_ssl.get(), result) == SSL_ERROR_WANT_READ)
                return false;
            return Error {"TLS handshake failed: " + OpenSsl::takeErrors("the peer left")};
        }
        X509* certificate = SSL_get0_peer_certificate(m_ssl.get());
        if (const Status checked = checkPeerCertificate(certificate); !checked)
            return Error {checked.error()};
        m_peerFingerprint = OpenSsl::fingerprintOf(*certificate);
        m_secured = true;
        return true;
    }

    const std::string& peerFingerprint() const override { return m_peerFingerprint; }

    Result<std::size_t> read(std::span<std::uint8_t> into) override
    {
        if (!m_secured || m_ended || into.empty())
            return std::size_t {0};
        ERR_clear_error();
        std::size_t got = 0;
        const int result = SSL_read_ex(m_ssl.get(), into.data(), into.size(), &got);
        if (result == 1)
            return got;
        switch (SSL_get_error(m_ssl.get(), result)) {
        case SSL_ERROR_WANT_READ:
            return std::size_t {0};
        case SSL_ERROR_ZERO_RETURN:
            m_ended = true;
            return std::size_t {0};
        default:
            return Error {"TLS: " + OpenSsl::takeErrors("unreadable record")};
        }
    }

    bool ended() const override { return m_ended; }

    Status write(std::span<const std::uint8_t> plaintext) override
    {
        if (!m_secured || m_closed)
            return Error {"the link is not secured"};
        if (plaintext.size() >= gatherLimit) {
            // A large piece is sealed where it lies, after what was gathered before it, sparing the
            // copy; in slices, so the records collected for one write to the network stay few.
            if (Status sealed = flush(); !sealed)
                return sealed;
            for (std::size_t at = 0; at < plaintext.size(); at += batchLimit)
                if (Status sealed = seal(plaintext.subspan(at, std::min(batchLimit, plaintext.size() - at))); !sealed)
                    return sealed;
            return success();
        }
        m_gathered.insert(m_gathered.end(), plaintext.begin(), plaintext.end());
        return m_gathered.size() >= gatherLimit ? flush() : success();
    }

    Status writePieces(std::span<const std::span<const std::uint8_t>> pieces) override
    {
        if (!m_secured || m_closed)
            return Error {"the link is not secured"};
        for (const auto piece : pieces) {
            m_gathered.insert(m_gathered.end(), piece.begin(), piece.end());
            if (m_gathered.size() >= batchLimit)
                if (Status sealed = flush(); !sealed)
                    return sealed;
        }
        return m_gathered.size() >= gatherLimit ? flush() : success();
    }

    Status flush() override
    {
        if (m_gathered.empty())
            return success();
        const Status sealed = seal(m_gathered);
        m_gathered.clear();
        return sealed;
    }

    std::size_t gatheredBytes() const override { return m_gathered.size(); }

    void close() override
    {
        if (m_secured && !m_closed) {
            (void)flush(); // a failure here is the end of the link anyway
            ERR_clear_error();
            SSL_shutdown(m_ssl.get());
            ERR_clear_error();
        }
        m_closed = true;
    }

    static int bioRead(BIO* bio, char* into, int size)
    {
        auto* self = static_cast<TlsLinkChannel*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        const std::size_t got = size > 0
            ? self->m_transport.read(std::span(reinterpret_cast<std::uint8_t*>(into), static_cast<std::size_t>(size)))
            : 0;
        if (got == 0) {
            BIO_set_retry_read(bio);
            return -1;
        }
        return static_cast<int>(got);
    }

    static int bioWrite(BIO* bio, const char* bytes, int size)
    {
        auto* self = static_cast<TlsLinkChannel*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        if (size <= 0)
            return size;
        const std::span record(reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size));
        // While sealing, the records of one write are collected and leave together.
        if (self->m_sealing)
            self->m_sealed.insert(self->m_sealed.end(), record.begin(), record.end());
        else
            self->m_transport.write(record);
        return size;
    }

    static long bioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

private:
    Status seal(std::span<const std::uint8_t> plaintext)
    {
        ERR_clear_error();
        std::size_t written = 0;
        m_sealing = true;
        const bool sealed = SSL_write_ex(m_ssl.get(), plaintext.data(), plaintext.size(), &written) == 1
            && written == plaintext.size();
        m_sealing = false;
        if (!m_sealed.empty()) {
            m_transport.write(m_sealed);
            m_sealed.clear(); // keeps its room for the next batch
        }
        if (!sealed)
            return Error {"TLS: " + OpenSsl::takeErrors("cannot seal a record")};
        return success();
    }

    Transport m_transport;
    OpenSsl::Connection m_ssl;
    std::string m_peerFingerprint;
    Data m_gathered;
    Data m_sealed;
    bool m_sealing = false;
    bool m_secured = false;
    bool m_ended = false;
    bool m_closed = false;
};

class TlsLinkSecurityImplementation final : public LinkSecurity {
public:
    TlsLinkSecurityImplementation(OpenSsl::Context context, OpenSsl::BioMethod method, std::string fingerprint)
        : m_context(std::move(context))
        , m_method(std::move(method))
        , m_fingerprint(std::move(fingerprint))
    { }

    const std::string& fingerprint() const override { return m_fingerprint; }

    std::unique_ptr<LinkChannel> channel(Role role, LinkChannel::Transport transport) const override
    {
        return std::make_unique<TlsLinkChannel>(*m_context, *m_method, role, std::move(transport));
    }

private:
    OpenSsl::Context m_context;
    OpenSsl::BioMethod m_method;
    std::string m_fingerprint;
};

} // namespace

namespace TlsLinkSecurity {

Result<std::shared_ptr<const LinkSecurity>> make(const DeviceIdentity& identity)
{
    OpenSsl::Bio certificateText(
        BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size())));
    OpenSsl::Bio keyText(
        BIO_new_mem_buf(identity.privateKeyPem.data(), static_cast<int>(identity.privateKeyPem.size())));
    const OpenSsl::Certificate certificate(
        certificateText ? PEM_read_bio_X509(certificateText.get(), nullptr, nullptr, nullptr) : nullptr);
    const OpenSsl::Key key(keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate || !key)
        return Error {OpenSsl::takeErrors("unreadable device identity")};

    OpenSsl::Context context(SSL_CTX_new(TLS_method()));
    if (!context)
        return Error {OpenSsl::takeErrors("no TLS context")};
    SSL_CTX* tls = context.get();
    if (SSL_CTX_set_min_proto_version(tls, TLS1_3_VERSION) != 1
        || SSL_CTX_set_ciphersuites(tls, preferredCiphersuites()) != 1
        || SSL_CTX_use_certificate(tls, certificate.get()) != 1 || SSL_CTX_use_PrivateKey(tls, key.get()) != 1
        || SSL_CTX_check_private_key(tls) != 1)
        return Error {OpenSsl::takeErrors("cannot set up TLS")};
    SSL_CTX_set_options(tls, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_PRIORITIZE_CHACHA | SSL_OP_NO_RENEGOTIATION);
    // Every link is a new handshake between two devices: nothing to resume, so nothing to keep.
    SSL_CTX_set_num_tickets(tls, 0);
    SSL_CTX_set_session_cache_mode(tls, SSL_SESS_CACHE_OFF);
    // Both ends must present a certificate: a client without one fails the handshake.
    SSL_CTX_set_verify(tls, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, acceptForCheckingLater);
    SSL_CTX_set_read_ahead(tls, 1);
    SSL_CTX_set_default_read_buffer_len(tls, networkReadBuffer);

    OpenSsl::BioMethod method(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orbisend link"));
    if (!method || BIO_meth_set_read(method.get(), &TlsLinkChannel::bioRead) != 1
        || BIO_meth_set_write(method.get(), &TlsLinkChannel::bioWrite) != 1
        || BIO_meth_set_ctrl(method.get(), &TlsLinkChannel::bioControl) != 1)
        return Error {OpenSsl::takeErrors("cannot set up the link's transport")};
    return std::shared_ptr<const LinkSecurity>(
        std::make_shared<TlsLinkSecurityImplementation>(std::move(context), std::move(method), identity.fingerprint));
}

Result<std::shared_ptr<const LinkSecurity>> forFolder(const std::filesystem::path& folder)
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const LinkSecurity>> made;
    const std::lock_guard lock(mutex);
    if (const auto found = made.find(folder); found != made.end())
        return found->second;
    const Result<DeviceIdentity> identity = DeviceIdentity::loadOrCreate(folder);
    if (!identity)
        return Error {"no device identity: " + identity.error()};
    Result<std::shared_ptr<const LinkSecurity>> security = make(*identity);
    if (security)
        made.emplace(folder, *security);
    return security;
}

} // namespace TlsLinkSecurity

} // namespace orbisend

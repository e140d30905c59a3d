/*
 * Builds TLS test peers on OpenSSL. craftedIdentity makes a certificate naming itself as issuer,
 * with a chosen fault, and returns it as PEM text, its key and its fingerprint. RawTlsClient runs
 * a TLS 1.3 client entirely through two memory BIOs. A test loops over receive with the server's
 * bytes, handshake, then takeOutgoing to pass bytes back, until Done or Failed. MemoryPipe::end
 * turns two byte queues into a LinkChannel transport, so one side's writes are the other side's
 * reads.
 */
#include "tests/peer/TlsTestPeers.h"

#include <algorithm>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace orbisend::testing {

namespace {

// Writes the certificate as PEM into a memory BIO and copies the buffer out before the BIO is
// freed at return.
std::string pemOf(X509& certificate)
{
    OpenSsl::Bio memory(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(memory.get(), &certificate);
    char* data = nullptr;
    // BIO_get_mem_data points data into the BIO's own buffer and returns its length; the text is
    // not zero-terminated, hence the explicit length.
    const long length = BIO_get_mem_data(memory.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string pemOf(EVP_PKEY& key)
{
    OpenSsl::Bio memory(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase, so the key is plain PEM that the client reads back with null
    // callbacks.
    PEM_write_bio_PrivateKey(memory.get(), &key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

void require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

} // namespace

DeviceIdentity craftedIdentity(CertificateFault fault)
{
    // Ed25519 unless the fault asks for an RSA key, which is then 2048 bits.
    OpenSsl::Key key(fault == CertificateFault::RsaKey ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t {2048})
                                                       : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    // Only SignedByAnotherKey gets a second key; otherwise signer stays empty and the certificate
    // is signed with its own key.
    OpenSsl::Key signer(
        fault == CertificateFault::SignedByAnotherKey ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519") : nullptr);
    OpenSsl::Certificate certificate(X509_new());
    require(key && certificate, "keys");
    X509_set_version(certificate.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
    if (fault == CertificateFault::Expired) {
        // Expired: valid from ten days ago until one day ago, so a check against the current time
        // rejects it.
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -10 * 24 * 3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), -24 * 3600);
    } else {
        // Otherwise valid from an hour ago, giving slack for clock differences, until a year
        // ahead.
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365 * 24 * 3600);
    }
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Mallory"), -1, -1, 0);
    // Issuer equals subject, even when another key signs, so only the signature tells the
    // SignedByAnotherKey case apart.
    X509_set_issuer_name(certificate.get(), name);
    EVP_PKEY* signing = signer ? signer.get() : key.get();
    // OpenSSL signs Ed25519 without a separate digest and requires nullptr here; an RSA signature
    // uses SHA-256.
    const EVP_MD* digest = EVP_PKEY_get_id(signing) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    require(X509_sign(certificate.get(), signing, digest) > 0, "signature");
    DeviceIdentity identity;
    identity.certificatePem = pemOf(*certificate);
    // The key returned is always the one whose public half is in the certificate, never the
    // signer.
    identity.privateKeyPem = pemOf(*key);
    identity.fingerprint = OpenSsl::fingerprintOf(*certificate);
    return identity;
}

RawTlsClient::RawTlsClient(const DeviceIdentity* identity)
    : m_context(SSL_CTX_new(TLS_client_method()))
{
    require(m_context != nullptr, "context");
    SSL_CTX_set_min_proto_version(m_context.get(), TLS1_3_VERSION);
    // No verification of the server: the test reads serverFingerprint and judges the certificate
    // itself.
    SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_NONE, nullptr);
    if (identity) {
        // Length -1 makes the BIO read up to the terminating zero that std::string's data()
        // provides.
        OpenSsl::Bio certificateText(BIO_new_mem_buf(identity->certificatePem.data(), -1));
        OpenSsl::Bio keyText(BIO_new_mem_buf(identity->privateKeyPem.data(), -1));
        OpenSsl::Certificate certificate(PEM_read_bio_X509(certificateText.get(), nullptr, nullptr, nullptr));
        OpenSsl::Key key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
        require(SSL_CTX_use_certificate(m_context.get(), certificate.get()) == 1
                && SSL_CTX_use_PrivateKey(m_context.get(), key.get()) == 1,
            "identity");
    }
    m_ssl.reset(SSL_new(m_context.get()));
    m_incoming = BIO_new(BIO_s_mem());
    m_outgoing = BIO_new(BIO_s_mem());
    // An empty incoming BIO returns -1 instead of end of file, so SSL reports "want read" and
    // waits for more bytes instead of treating the link as closed.
    BIO_set_mem_eof_return(m_incoming, -1);
    // From here the SSL object frees both BIOs; the members are only handles for receive and
    // takeOutgoing.
    SSL_set_bio(m_ssl.get(), m_incoming, m_outgoing);
    // Client role: the first handshake() call places the ClientHello in the outgoing BIO.
    SSL_set_connect_state(m_ssl.get());
}

void RawTlsClient::receive(std::span<const std::uint8_t> fromNetwork)
{
    // Bytes are only queued here; TLS processes them on the next handshake() or read().
    if (!fromNetwork.empty())
        BIO_write(m_incoming, fromNetwork.data(), static_cast<int>(fromNetwork.size()));
}

Data RawTlsClient::takeOutgoing()
{
    // Takes everything pending at once; an empty result means the client has nothing to send yet.
    Data bytes(static_cast<std::size_t>(BIO_ctrl_pending(m_outgoing)));
    if (!bytes.empty())
        BIO_read(m_outgoing, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

RawTlsClient::Progress RawTlsClient::handshake()
{
    // Clears the error queue first so SSL_get_error judges only this call.
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl.get());
    if (result == 1)
        return Progress::Done;
    // Waiting means the server's next flight is needed. Any other error, such as a received alert,
    // marks the client failed for good.
    if (SSL_get_error(m_ssl.get(), result) == SSL_ERROR_WANT_READ)
        return Progress::Waiting;
    m_failed = true;
    ERR_clear_error();
    return Progress::Failed;
}

void RawTlsClient::write(std::span<const std::uint8_t> plaintext)
{
    std::size_t written = 0;
    if (!plaintext.empty())
        SSL_write_ex(m_ssl.get(), plaintext.data(), plaintext.size(), &written);
}

Data RawTlsClient::read()
{
    Data all;
    // 16384 bytes is the largest plaintext a TLS record carries; the loop keeps reading until SSL
    // has nothing buffered.
    std::uint8_t buffer[16384];
    for (;;) {
        ERR_clear_error();
        std::size_t got = 0;
        const int result = SSL_read_ex(m_ssl.get(), buffer, sizeof buffer, &got);
        if (result == 1) {
            all.insert(all.end(), buffer, buffer + got);
            continue;
        }
        const int error = SSL_get_error(m_ssl.get(), result);
        // WANT_READ means everything buffered was read and ZERO_RETURN is a clean close; only
        // other errors set m_failed, and the bytes gathered so far are still returned.
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_ZERO_RETURN)
            m_failed = true;
        ERR_clear_error();
        return all;
    }
}

std::string RawTlsClient::serverFingerprint() const
{
    // The get0 call adds no reference, so nothing is freed; an empty string means no server
    // certificate has arrived.
    X509* certificate = SSL_get0_peer_certificate(m_ssl.get());
    return certificate ? OpenSsl::fingerprintOf(*certificate) : std::string();
}

// Both lambdas hold the queues by reference, so the MemoryPipe must outlive the transports made
// from it.
LinkChannel::Transport MemoryPipe::end(std::deque<std::uint8_t>& incoming, std::deque<std::uint8_t>& outgoing)
{
    return {
        [&incoming](std::span<std::uint8_t> into) {
            // With 10 bytes queued and a 4-byte span it copies and removes 4, leaving 6; with
            // nothing queued it returns 0.
            const std::size_t count = std::min(into.size(), incoming.size());
            std::copy_n(incoming.begin(), count, into.begin());
            incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(count));
            return count;
        },
        [&outgoing](
            std::span<const std::uint8_t> bytes) { outgoing.insert(outgoing.end(), bytes.begin(), bytes.end()); },
    };
}

} // namespace orbisend::testing

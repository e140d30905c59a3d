/*
 * Creates, parses, stores and displays this device's key-and-certificate identity with OpenSSL.
 * generate builds an Ed25519 key and a self-signed certificate. fromPem reads both back and checks
 * that they belong together. Both hand their parts to fromParts, which encodes them as PEM and
 * computes the fingerprint. loadOrCreate reads the stored file and moves a damaged one aside. When
 * it has no usable file it writes a fresh identity atomically, or reads the file that another
 * process wrote first. The Fingerprint helpers turn the hex fingerprint into grouped upper-case
 * text, and typed text back into lower-case digits.
 */
#include "platform/peer/DeviceIdentity.h"

#include <cctype>
#include <sys/stat.h>

#include <openssl/pem.h>
#include <openssl/rand.h>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "platform/peer/OpenSsl.h"

namespace orbisend {

namespace {

// The limit passed to readFile, so an oversized file is refused rather than read whole. An
// identity file holds only one certificate and one key.
constexpr std::uintmax_t largestIdentityFile = 64 * 1024;
// Self-signed identities do not expire: a device keeps its fingerprint until its home is gone.
// This is the value X.509 sets aside for "no well-defined expiration date".
constexpr const char* noExpiry = "99991231235959Z";
// notBefore is set one day into the past. A peer whose clock runs up to a day behind still treats
// a freshly made certificate as valid.
constexpr long clockSkewSeconds = 24 * 60 * 60;

// BIO_get_mem_data points data at the BIO's own buffer and returns its length. The bytes are
// copied out because that buffer goes away with the BIO. A negative length is clamped to an empty
// string.
std::string textOf(BIO& memory)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(&memory, &data);
    return std::string(data, static_cast<std::size_t>(std::max(0L, length)));
}

// Writes the certificate and the key into separate memory BIOs. The key is written unencrypted: no
// cipher and no password. A failed allocation or encoding turns OpenSSL's error queue into the
// message.
Result<DeviceIdentity> fromParts(X509& certificate, EVP_PKEY& key)
{
    OpenSsl::Bio certificateText(BIO_new(BIO_s_mem()));
    OpenSsl::Bio keyText(BIO_new(BIO_s_mem()));
    if (!certificateText || !keyText || PEM_write_bio_X509(certificateText.get(), &certificate) != 1
        || PEM_write_bio_PrivateKey(keyText.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return Error {OpenSsl::takeErrors("cannot encode the device identity")};
    DeviceIdentity identity;
    identity.certificatePem = textOf(*certificateText);
    identity.privateKeyPem = textOf(*keyText);
    identity.fingerprint = OpenSsl::fingerprintOf(certificate);
    return identity;
}

// Used after another process has created the file first. Read and parse errors are returned as
// they are, without the move-aside that loadOrCreate does.
Result<DeviceIdentity> readIdentity(const std::filesystem::path& file)
{
    const Result<Data> bytes = readFile(file, largestIdentityFile);
    if (!bytes)
        return Error {bytes.error()};
    return DeviceIdentity::fromPem(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace

Result<DeviceIdentity> DeviceIdentity::generate()
{
    // EVP_PKEY_Q_keygen returns a new Ed25519 key, or null; the null case is handled together with
    // a failed X509_new.
    OpenSsl::Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    OpenSsl::Certificate certificate(X509_new());
    if (!key || !certificate)
        return Error {OpenSsl::takeErrors("cannot make a key")};
    // Sixteen random bytes become the certificate's serial number.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return Error {OpenSsl::takeErrors("no randomness for the certificate")};
    // BN_bin2bn reads the bytes big-endian. Clearing the top bit of the first byte keeps the value
    // below 2^127, so its DER integer encoding never has the sign bit set.
    serial[0] &= 0x7F; // a positive number
    const OpenSsl::BigNumber serialNumber(BN_bin2bn(serial, sizeof serial, nullptr));
    // The same name object serves as subject and, further down, as issuer. This makes the
    // certificate self-issued, and signing it with its own key makes it self-signed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const auto commonName = reinterpret_cast<const unsigned char*>("Orbisend device");
    // The || chain stops at the first failed step. OpenSSL's error queue, taken in the message,
    // then says which step failed.
    if (!serialNumber || X509_set_version(certificate.get(), X509_VERSION_3) != 1
        || !BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(certificate.get()))
        || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -clockSkewSeconds)
        || ASN1_TIME_set_string(X509_getm_notAfter(certificate.get()), noExpiry) != 1
        || X509_set_pubkey(certificate.get(), key.get()) != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, commonName, -1, -1, 0) != 1
        || X509_set_issuer_name(certificate.get(), name) != 1
        // Ed25519 hashes inside the signature: no digest is named.
        || X509_sign(certificate.get(), key.get(), nullptr) <= 0)
        return Error {OpenSsl::takeErrors("cannot make the certificate")};
    return fromParts(*certificate, *key);
}

Result<DeviceIdentity> DeviceIdentity::fromPem(std::string_view text)
{
    // Empty text is refused before any OpenSSL call.
    if (text.empty())
        return Error {"empty"};
    // The memory BIO reads the text in place, so the text must outlive the parsing below. Its size
    // is narrowed to int.
    OpenSsl::Bio input(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!input)
        return Error {OpenSsl::takeErrors("out of memory")};
    // The certificate must come first: the key is read from the same BIO after it. This is the
    // order that pem() writes.
    OpenSsl::Certificate certificate(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr));
    if (!certificate)
        return Error {"no certificate: " + OpenSsl::takeErrors("unreadable")};
    // An empty password callback: an encrypted key is refused instead of prompting on the terminal.
    const auto noPassword = [](char*, int, int, void*) { return 0; };
    OpenSsl::Key key(PEM_read_bio_PrivateKey(input.get(), nullptr, noPassword, nullptr));
    if (!key)
        return Error {"no private key: " + OpenSsl::takeErrors("unreadable")};
    // Refuses a key that does not match the certificate's public key, so text that mixes two
    // identities is not accepted.
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        return Error {OpenSsl::takeErrors("the private key does not belong to the certificate")};
    return fromParts(*certificate, *key);
}

Result<DeviceIdentity> DeviceIdentity::loadOrCreate(const std::filesystem::path& folder)
{
    // If exists fails, missing receives the error and exists returns false. The code then goes
    // straight to making a new identity.
    const std::filesystem::path file = folder / fileName;
    std::error_code missing;
    if (std::filesystem::exists(file, missing)) {
        // A file that cannot be read is left alone: it may hold the key yet.
        const Result<Data> bytes = readFile(file, largestIdentityFile);
        if (!bytes)
            return Error {bytes.error()};
        Result<DeviceIdentity> stored
            = fromPem(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (stored) {
            // A key others could read is no longer this device's alone, but it is all there is;
            // closing the door is better than refusing to start.
            struct stat status { };
            // A mask of 077 tests every group and other permission bit. If any is set, the mode
            // becomes 0600. When stat itself fails, the permissions are left unchecked.
            if (::stat(file.c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
                Log::write("device identity %s was readable by others; now owner-only", file.c_str());
                ::chmod(file.c_str(), 0600);
            }
            return stored;
        }
        // The damaged file gets ".damaged" appended to its name: device-identity.pem becomes
        // device-identity.pem.damaged. std::filesystem::rename replaces an older file of that
        // name.
        std::filesystem::path aside = file;
        aside += ".damaged";
        std::error_code code;
        std::filesystem::rename(file, aside, code);
        if (code)
            return Error {"device identity " + file.string() + " is damaged (" + stored.error()
                + ") and cannot be moved aside: " + code.message()};
        Log::write("device identity %s is damaged (%s); kept as %s, making a new one", file.c_str(),
            stored.error().c_str(), aside.c_str());
    }
    // Reached when there was no file, or after the damaged one was moved aside.
    Result<DeviceIdentity> made = generate();
    if (!made)
        return made;
    const std::string text = made->pem();
    // The file is written from the same pem() text that fromPem reads back. Per the comment below,
    // created holds false when another process's file was already there.
    const Result<bool> created
        = createPrivateFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!created)
        return Error {created.error()};
    // Another process of this home made one first: both use that one.
    return *created ? made : readIdentity(file);
}

namespace Fingerprint {

bool isWellFormed(std::string_view fingerprint)
{
    // Requires exactly 64 characters, each 0-9 or a-f. Upper-case digits fail, so only lower-case
    // text such as fromParts stores or normalise returns passes.
    return fingerprint.size() == hexDigits && std::all_of(fingerprint.begin(), fingerprint.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

namespace {

// Builds up to count groups of four digits, upper-cased and joined by spaces. It stops early when
// the text runs out, and the last group may be short: "3f2a9c" with count 4 gives "3F2A 9C".
std::string groups(std::string_view fingerprint, std::size_t count)
{
    std::string shown;
    for (std::size_t group = 0; group < count && group * 4 < fingerprint.size(); ++group) {
        if (group > 0)
            shown += ' ';
        for (const char digit : fingerprint.substr(group * 4, 4))
            shown += static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    }
    return shown;
}

} // namespace

// Four groups, that is the first 16 hex digits.
std::string shortForm(std::string_view fingerprint) { return groups(fingerprint, 4); }

// hexDigits / 4 = 16 groups, covering all 64 digits.
std::string longForm(std::string_view fingerprint) { return groups(fingerprint, hexDigits / 4); }

// Blanks and colons are skipped wherever they appear. Any other non-hex character, or a 65th
// digit, gives nothing. Fewer than 64 digits are returned as typed: "3F:2a 9C" gives "3f2a9c", and
// isWellFormed tells a full fingerprint from a shorter one.
std::optional<std::string> normalise(std::string_view typed)
{
    std::string digits;
    for (const char c : typed) {
        if (c == ' ' || c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)) || digits.size() == hexDigits)
            return std::nullopt;
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (digits.empty())
        return std::nullopt;
    return digits;
}

} // namespace Fingerprint

} // namespace orbisend

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace orbisend {

// This device's identity on links: an Ed25519 key with a self-signed certificate over it, made at
// first use and kept in one owner-only file (0600) in the home's Library. The SHA-256 of the
// certificate is the device's fingerprint, what peers remember it by. The key leaves the file only
// into the TLS handshake of a link.
struct DeviceIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
    std::string fingerprint; // 64 lower-case hex digits

    static constexpr const char* fileName = "device-identity.pem";

    // The identity stored in folder, made and stored first when there is none. A file that no
    // longer parses is kept aside (".damaged") and replaced, which gives the device a new identity.
    static Result<DeviceIdentity> loadOrCreate(const std::filesystem::path& folder);
    // A new identity, kept nowhere.
    static Result<DeviceIdentity> generate();
    // Both parts from PEM text: a certificate and the private key that belongs to it.
    static Result<DeviceIdentity> fromPem(std::string_view text);
    std::string pem() const { return certificatePem + privateKeyPem; }
};

// Fingerprints as people read and type them.
namespace Fingerprint {
inline constexpr std::size_t hexDigits = 64;
// 64 lower-case hex digits.
bool isWellFormed(std::string_view fingerprint);
// The first 4 groups of 4 hex digits, upper case: "3F2A 9C1B 77D0 E4A1".
std::string shortForm(std::string_view fingerprint);
// All 16 groups.
std::string longForm(std::string_view fingerprint);
// What a user typed (any case, with blanks or colons between digits) as lower-case hex digits;
// nothing when it holds anything else or no digit.
std::optional<std::string> normalise(std::string_view typed);
} // namespace Fingerprint

} // namespace orbisend

/*
 * Turns OpenSSL's state into text: takeErrors drains the error queue into short, joined reasons,
 * and fingerprintOf hex-encodes a certificate's SHA-256 digest.
 */
#include "platform/peer/OpenSsl.h"

#include <openssl/err.h>

namespace orbisend::OpenSsl {

std::string takeErrors(const std::string& fallback)
{
    std::string reasons;
    // Each call pops one code and returns 0 once the queue is empty, so the loop leaves it
    // cleared.
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        if (!reasons.empty())
            reasons += "; ";
        // "error:0A00010B:SSL routines::wrong version number": the last part says it.
        const std::string whole = text;
        // Text with no colon is kept whole.
        const std::size_t colon = whole.rfind(':');
        reasons += colon == std::string::npos ? whole : whole.substr(colon + 1);
    }
    return reasons.empty() ? fallback : reasons;
}

std::string fingerprintOf(X509& certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest yields an empty fingerprint, the same as unknown.
    if (X509_digest(&certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < length; ++index) {
        // High nibble first: byte 0xA3 becomes "a3", so 32 digest bytes give 64 digits.
        text += hex[digest[index] >> 4];
        text += hex[digest[index] & 0x0F];
    }
    return text;
}

} // namespace orbisend::OpenSsl

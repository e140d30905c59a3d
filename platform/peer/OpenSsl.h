#pragma once

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace orbisend::OpenSsl {

// Owners for the library's objects, so every early return frees what it made.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T* object) const { Free(object); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using BioMethod = std::unique_ptr<BIO_METHOD, Deleter<BIO_meth_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Deleter<SSL_free>>;

// The library's queued error reasons, joined, and the queue cleared; fallback when it is empty.
std::string takeErrors(const std::string& fallback);
// SHA-256 of the certificate's DER encoding, as 64 lower-case hex digits.
std::string fingerprintOf(X509& certificate);

} // namespace orbisend::OpenSsl

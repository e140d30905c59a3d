#include "transfer/ItemIdentity.h"

#include <filesystem>
#include <openssl/evp.h>

#include "foundation/Format.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

namespace {

std::string hexOf(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace

struct ItemDigest::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

ItemDigest::ItemDigest()
    : m_context(std::make_unique<Context>())
{
    reset();
}

ItemDigest::~ItemDigest() = default;
ItemDigest::ItemDigest(ItemDigest&& other) noexcept = default;
ItemDigest& ItemDigest::operator=(ItemDigest&& other) noexcept = default;

void ItemDigest::reset()
{
    if (!m_context)
        m_context = std::make_unique<Context>();
    EVP_DigestInit_ex(m_context->digest, EVP_sha256(), nullptr);
}

ItemDigest ItemDigest::copy() const
{
    ItemDigest copied;
    EVP_MD_CTX_copy_ex(copied.m_context->digest, m_context->digest);
    return copied;
}

void ItemDigest::update(std::span<const std::uint8_t> bytes)
{
    if (!bytes.empty())
        EVP_DigestUpdate(m_context->digest, bytes.data(), bytes.size());
}

std::string ItemDigest::finish()
{
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> value {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->digest, value.data(), &length);
    reset();
    return hexOf(std::span(value.data(), length));
}

std::string itemIdentity(std::string_view url, std::uint64_t size, std::int64_t modified)
{
    ItemDigest digest;
    const std::string text = stringWithFormat("%@\n%llu\n%lld", {url, size, modified});
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return digest.finish();
}

std::string itemIdentity(const Asset& asset)
{
    std::int64_t modified = static_cast<std::int64_t>(asset.date());
    if (const std::string path = asset.filePath(); !path.empty()) {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(path, error);
        if (!error)
            modified = static_cast<std::int64_t>(time.time_since_epoch().count());
    }
    return itemIdentity(asset.url(), asset.size(), modified);
}

bool isHexDigest(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char letter : text) {
        if (!((letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'f')))
            return false;
    }
    return true;
}

} // namespace orbisend

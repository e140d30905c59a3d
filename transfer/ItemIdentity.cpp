/*
 * Wraps OpenSSL's SHA-256 context in ItemDigest, which also counts the bytes hashed so that a
 * state at a block boundary can be turned into text and rebuilt from it. The text is the decimal
 * length, a colon and the eight 32-bit chaining words as 64 hex digits; fromCheckpoint rebuilds
 * the bit count from the length. itemIdentity hashes a URL, size and time through the same class.
 */
#include "transfer/ItemIdentity.h"

// The state of a SHA-256 can be saved and taken up again only through the older interface; it
// runs the same block code as the newer one.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <openssl/sha.h>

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

// Holds the OpenSSL context here, so the header does not include OpenSSL.
struct ItemDigest::Context {
    SHA256_CTX state {};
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
    // A moved-from digest has no context; reset gives it a fresh one so it can be used again.
    if (!m_context)
        m_context = std::make_unique<Context>();
    SHA256_Init(&m_context->state);
    m_length = 0;
}

ItemDigest ItemDigest::copy() const
{
    ItemDigest copied;
    copied.m_context->state = m_context->state;
    copied.m_length = m_length;
    return copied;
}

void ItemDigest::update(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    SHA256_Update(&m_context->state, bytes.data(), bytes.size());
    m_length += bytes.size();
}

void ItemDigest::update(std::span<const std::uint8_t> bytes, std::uint64_t step, const MarkFunction& atMark)
{
    // A step that is zero or not a multiple of 64 hashes the bytes without any marks.
    if (step == 0 || step % blockSize != 0) {
        update(bytes);
        return;
    }
    while (!bytes.empty()) {
        // Example: with step 64, 100 bytes already hashed and 200 given, the pieces are 28, 64, 64
        // and 44 bytes, with marks at 128, 192 and 256.
        const std::uint64_t toMark = step - m_length % step;
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), toMark));
        update(bytes.first(length));
        bytes = bytes.subspan(length);
        if (m_length % step == 0)
            if (const std::optional<std::string> state = checkpoint())
                atMark(m_length, *state);
    }
}

std::optional<std::string> ItemDigest::checkpoint() const
{
    const SHA256_CTX& state = m_context->state;
    // state.num is the count of bytes OpenSSL holds in its partial-block buffer; a state with any
    // bytes there cannot be rebuilt from the chaining words alone.
    if (m_length == 0 || m_length % blockSize != 0 || state.num != 0)
        return std::nullopt;
    std::string text = std::to_string(m_length) + ":";
    static constexpr char digits[] = "0123456789abcdef";
    for (const SHA_LONG word : state.h) {
        for (int shift = 28; shift >= 0; shift -= 4)
            text += digits[(word >> shift) & 0xF];
    }
    return text;
}

std::optional<ItemDigest> ItemDigest::fromCheckpoint(std::string_view state)
{
    const std::size_t colon = state.find(':');
    // The count may have at most 20 digits, as many as a 64-bit number can have.
    if (colon == std::string_view::npos || colon == 0 || colon > 20)
        return std::nullopt;
    const std::string_view count = state.substr(0, colon);
    const std::string_view words = state.substr(colon + 1);
    // Digits only: no sign, blank or base that a laxer reading would let through.
    if (!std::all_of(count.begin(), count.end(), [](char letter) { return letter >= '0' && letter <= '9'; })
        || !isHexDigest(words))
        return std::nullopt;
    std::uint64_t length = 0;
    if (const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), length);
        error != std::errc {} || end != count.data() + count.size())
        return std::nullopt;
    // A whole number of blocks, and a count of bits that fits the digest's 64.
    if (length == 0 || length % blockSize != 0 || length >= (1ull << 61))
        return std::nullopt;
    ItemDigest digest;
    SHA256_CTX& context = digest.m_context->state;
    // The constructor already ran SHA256_Init on this digest; only the chaining words, the bit
    // count and the buffer fill are replaced.
    for (std::size_t index = 0; index < 8; ++index) {
        SHA_LONG word = 0;
        std::from_chars(words.data() + index * 8, words.data() + index * 8 + 8, word, 16);
        context.h[index] = word;
    }
    const std::uint64_t bits = length * 8;
    // The bit count is split into the low and high 32-bit halves that OpenSSL keeps.
    context.Nl = static_cast<SHA_LONG>(bits & 0xFFFFFFFFu);
    context.Nh = static_cast<SHA_LONG>(bits >> 32);
    context.num = 0;
    digest.m_length = length;
    return digest;
}

std::string ItemDigest::finish()
{
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> value {};
    SHA256_Final(value.data(), &m_context->state);
    // Resetting lets the same digest hash another item.
    reset();
    return hexOf(value);
}

std::string itemIdentity(std::string_view url, std::uint64_t size, std::int64_t modified)
{
    ItemDigest digest;
    // The fields are joined by newlines: the URL, the decimal size and the decimal time.
    const std::string text = stringWithFormat("%@\n%llu\n%lld", {url, size, modified});
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return digest.finish();
}

std::string itemIdentity(const Asset& asset)
{
    // The asset's date is the fallback; a file path whose time can be read replaces it with the
    // file's last write time, counted in the filesystem clock's own ticks.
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
    // Upper-case hex is rejected, so only the form that hexOf and checkpoint produce passes.
    if (text.size() != 64)
        return false;
    for (const char letter : text) {
        if (!((letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'f')))
            return false;
    }
    return true;
}

} // namespace orbisend

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbisend {

class Asset;

// What names an item across retries of the same transfer: the SHA-256 of its URL, size and
// modification time, as 64 lower-case hex digits. The same file offered again has the same
// identity; an edited one (another size or time) has another, so nothing of it is resumed.
std::string itemIdentity(const Asset& asset);
std::string itemIdentity(std::string_view url, std::uint64_t size, std::int64_t modified);
// 64 lower-case hex digits: what a peer's identity or digest must look like.
bool isHexDigest(std::string_view text);

// Both sides save the digest's state every this many bytes of an item (a multiple of 64).
constexpr std::uint64_t digestMarkStep = 16u << 20;

// A SHA-256 computed as an item's bytes pass (OpenSSL uses the CPU's SHA extensions where there
// are any). Its state can be saved at a 64-byte block boundary and taken up again by another
// process, so a resumed item need not read its prefix again. Copies are not allowed; move it.
class ItemDigest {
public:
    ItemDigest();
    ~ItemDigest();
    ItemDigest(ItemDigest&& other) noexcept;
    ItemDigest& operator=(ItemDigest&& other) noexcept;
    ItemDigest(const ItemDigest&) = delete;
    ItemDigest& operator=(const ItemDigest&) = delete;

    void reset();
    // The digest so far, to go on from later (a resumed item need not read its prefix again).
    ItemDigest copy() const;
    void update(std::span<const std::uint8_t> bytes);
    // The same, calling atMark with the saved state each time the bytes hashed reach a multiple
    // of step (itself a multiple of 64).
    using MarkFunction = std::function<void(std::uint64_t length, const std::string& state)>;
    void update(std::span<const std::uint8_t> bytes, std::uint64_t step, const MarkFunction& atMark);
    // Bytes hashed since the last reset.
    std::uint64_t length() const { return m_length; }
    // The state as text ("LENGTH:64 hex digits"), or nothing when the bytes hashed do not end on
    // a block boundary (or are none).
    std::optional<std::string> checkpoint() const;
    // A digest going on from a saved state; nothing for anything checkpoint() does not make. The
    // text comes from a disk: it is read as hostile.
    static std::optional<ItemDigest> fromCheckpoint(std::string_view state);
    // The digest of everything given since the last reset, as 64 hex digits; resets.
    std::string finish();

    static constexpr std::uint64_t blockSize = 64;

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    std::uint64_t m_length = 0;
};

} // namespace orbisend

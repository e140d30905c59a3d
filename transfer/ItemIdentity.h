#pragma once

#include <array>
#include <cstdint>
#include <memory>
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

// A SHA-256 computed as an item's bytes pass, on the thread that reads or writes them (OpenSSL
// uses the CPU's SHA extensions where there are any). Copies are not allowed; move it.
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
    // The digest of everything given since the last reset, as 64 hex digits; resets.
    std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace orbisend

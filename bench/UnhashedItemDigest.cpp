// An ItemDigest that hashes nothing, linked in place of the product's by orbisend-cli-unhashed
// only: the same build with and without the cost of hashing every byte of an item, for
// scripts/bench --digest-cost. Both sides of such a run finish with the same empty digest, so
// the receiver's check passes; a run against the product would fail it, as it should.
#include <string>

#include "transfer/ItemIdentity.h"

namespace orbisend {

struct ItemDigest::Context { };

ItemDigest::ItemDigest()
    : m_context(std::make_unique<Context>())
{ }

ItemDigest::~ItemDigest() = default;
ItemDigest::ItemDigest(ItemDigest&& other) noexcept = default;
ItemDigest& ItemDigest::operator=(ItemDigest&& other) noexcept = default;

void ItemDigest::reset()
{
    if (!m_context)
        m_context = std::make_unique<Context>();
    m_length = 0;
}

ItemDigest ItemDigest::copy() const
{
    ItemDigest copied;
    copied.m_length = m_length;
    return copied;
}

void ItemDigest::update(std::span<const std::uint8_t> bytes) { m_length += bytes.size(); }

// No state is saved at marks: a resumed item reads its prefix again, for nothing.
void ItemDigest::update(std::span<const std::uint8_t> bytes, std::uint64_t, const MarkFunction&) { update(bytes); }

std::optional<std::string> ItemDigest::checkpoint() const { return std::nullopt; }

std::optional<ItemDigest> ItemDigest::fromCheckpoint(std::string_view) { return std::nullopt; }

std::string ItemDigest::finish()
{
    reset();
    return std::string(64, '0');
}

} // namespace orbisend

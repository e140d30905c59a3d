#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "foundation/Value.h"

namespace orbisend {

// The bytes of one received packet, read-only: a buffer of its own, or a piece of a larger buffer
// it shares with the packets read with it, so that a link hands on what it read without copying
// each packet out. The buffer lives while any packet in it does; moving a packet is cheap, and a
// copy shares the bytes rather than duplicating them.
class Packet {
public:
    Packet() = default;
    // Takes the bytes over (no copy): for packets made whole, such as those of the in-process link.
    Packet(Data bytes)
        : m_buffer(std::make_shared<const Data>(std::move(bytes)))
        , m_bytes(*m_buffer)
    { }
    // Bytes inside buffer; the packet keeps the buffer alive.
    Packet(std::shared_ptr<const Data> buffer, std::span<const std::uint8_t> bytes)
        : m_buffer(std::move(buffer))
        , m_bytes(bytes)
    { }

    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    auto begin() const { return m_bytes.begin(); }
    auto end() const { return m_bytes.end(); }
    std::uint8_t operator[](std::size_t index) const { return m_bytes[index]; }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    operator std::span<const std::uint8_t>() const { return m_bytes; }
    // A copy of the bytes in a buffer of their own, for what must outlive or change them.
    Data copy() const { return Data(m_bytes.begin(), m_bytes.end()); }

private:
    std::shared_ptr<const Data> m_buffer;
    std::span<const std::uint8_t> m_bytes;
};

} // namespace orbisend

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orbisend {

// Packets to send, laid out one after another in one buffer with room bytes before each, which
// the link may fill with a header of its own. The file is read straight into such a buffer, so a
// batch of chunks goes to the network as one piece without being gathered into another buffer.
struct LaidOutPackets {
    std::span<std::uint8_t> buffer;
    std::size_t room = 0;
    // Each packet's size, in order.
    std::span<const std::size_t> sizes;

    // The bytes the packets and their room take, from the buffer's start; more than the buffer
    // holds means the layout is broken.
    std::size_t extent() const
    {
        std::size_t total = 0;
        for (const std::size_t size : sizes)
            total += room + size;
        return total;
    }
    // The packets alone, for a link that frames them elsewhere; nothing for a broken layout.
    std::vector<std::span<const std::uint8_t>> packets() const
    {
        std::vector<std::span<const std::uint8_t>> found;
        if (extent() > buffer.size())
            return found;
        found.reserve(sizes.size());
        std::size_t at = 0;
        for (const std::size_t size : sizes) {
            found.push_back(std::span<const std::uint8_t>(buffer).subspan(at + room, size));
            at += room + size;
        }
        return found;
    }
};

} // namespace orbisend

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/Image.h"
#include "transfer/ByteSource.h"

namespace orbisend {

// One item on its way to a peer, whatever its kind: what its offer or its list header says of
// it, its thumbnail, where its bytes are and whether a peer that kept part of it may take it up
// where it stopped. The sender drives the transfer; the kinds only answer. Main thread only.
class SendItem {
public:
    virtual ~SendItem() = default;
    // The letter its offer and its list header give it: "i", "v" or "c".
    virtual std::string_view typeLetter() const = 0;
    virtual std::uint64_t size() const = 0;
    // What the progress calls it.
    virtual std::string progressName() const = 0;
    // The name a peer that keeps names is told, where the item has one worth keeping.
    virtual std::optional<std::string> announcedName() const { return std::nullopt; }
    virtual Image thumbnail() const = 0;
    // Opened again for every burst, so an item does not hold a file open while its peer is away.
    virtual std::unique_ptr<ByteSource> bytes() const = 0;
    // The identity a peer that keeps what reached it knows the item by; none for kinds that
    // always go whole.
    virtual std::optional<std::string> resumeIdentity() const { return std::nullopt; }
};

} // namespace orbisend

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/FormattedFileSize.h"
#include "foundation/Value.h"

namespace orbisend {

// What a received packet is, as returnMessageFromData classifies it.
enum class MessageCode : int {
    Offer = 0,
    ListOffer = 1,
    Accept = 2,
    Decline = 3,
    ItemFinished = 4,
    ItemStored = 5,
    GoOn = 6,
    Pause = 7,
    ItemBytes = 8,
    DeviceName = 9,
    Cancel = 10,
    ListItemHeader = 11,
    ThumbnailRequest = 12,
    ListFinished = 14,
    Busy = 15,
    Features = 16,
    ListSummary = 17,
    Holding = 18,
    ItemIdentity = 19,
    Digest = 20,
    Damaged = 21,
    FileName = 22,
};

// What a list holds, as the sender announces it before the list offer: its bytes in all and how
// many items of each kind.
struct ListSummary {
    std::uint64_t bytes = 0;
    std::int32_t photos = 0;
    std::int32_t videos = 0;
    std::int32_t contacts = 0;
    std::int64_t items() const { return std::int64_t {photos} + videos + contacts; }
    bool operator==(const ListSummary&) const = default;
};

// The control messages two peers exchange: short UTF-8 texts with "/"-separated fields. There
// is no framing of our own; anything that is not a control message is item bytes.
namespace TransferMessages {

inline constexpr std::string_view accept = "y";
inline constexpr std::string_view decline = "n";
// Says that the decline which follows is because another transfer is running; a peer that does
// not know it takes it for stray bytes and still reads the decline.
inline constexpr std::string_view busy = "bsy";
inline constexpr std::string_view itemFinished = "fnsh";
inline constexpr std::string_view itemStored = "svd";
inline constexpr std::string_view goOn = "nxt";
inline constexpr std::string_view pause = "ps";
inline constexpr std::string_view cancel = "cncl";
inline constexpr std::string_view thumbnailRequest = "sndthmb";
inline constexpr std::string_view listFinished = "llfnsh";
inline constexpr std::string_view mediaList = "sndsm";
inline constexpr std::string_view contactList = "sndsc";
inline constexpr std::string_view deviceNamePrefix = "dev/";
// What a device understands beyond the base protocol, sent at link-up before its name:
// "ftr/" and tokens separated by ",". A peer that sends none speaks the base protocol only,
// and an older peer takes the message for stray bytes and drops it.
inline constexpr std::string_view featuresPrefix = "ftr/";
// "tot/BYTES/COUNT/PHOTOS/VIDEOS/CONTACTS" right before a list offer; an older receiver takes it
// for stray bytes outside a transfer and drops it.
inline constexpr std::string_view listSummaryPrefix = "tot/";
// Resuming (only with a peer that named the "resume" feature): before its "y" the receiver says
// what it holds of the sender's items, "hld/ID/BYTES" ("hld/ID/svd" for an item of an
// unfinished list it stored); the sender names each item and where its bytes start,
// "idn/ID/OFFSET", before its thumbnail, and follows the last chunk with the SHA-256 of the
// whole item, "sha/HEX", before "fnsh". A receiver whose copy does not match answers "dmg".
inline constexpr std::string_view holdingPrefix = "hld";
inline constexpr std::string_view identityPrefix = "idn";
inline constexpr std::string_view digestPrefix = "sha";
inline constexpr std::string_view storedHolding = "svd";
inline constexpr std::string_view damaged = "dmg";
// The sender's name of the next item's file, before its thumbnail, to a peer that speaks
// Feature::names: "fnm/" and the name, at most longestFileName bytes.
inline constexpr std::string_view fileNamePrefix = "fnm/";
inline constexpr std::size_t longestFileName = 255;
namespace Feature {
inline constexpr std::string_view cancel = "cancel";
inline constexpr std::string_view resume = "resume";
inline constexpr std::string_view names = "names";
// A list sends only the thumbnails its receiver has time to show; the others go empty.
inline constexpr std::string_view thumbs = "thumbs";
} // namespace Feature
// A peer's list is read up to these bounds; the rest is ignored.
inline constexpr std::size_t mostFeatures = 32;
inline constexpr std::size_t longestFeature = 32;

inline constexpr std::size_t mediaChunkSize = 5000;
inline constexpr std::size_t contactChunkSize = 1000;
// A burst ends with "ps" once the chunks counted at 5000 bytes each pass 10 MiB: after chunk 2098.
inline constexpr std::uint64_t burstLimit = 10485760;
inline constexpr std::size_t chunksPerBurst = 2098;
// Items of a list (media or contacts) a sender may have finished before the peer has acknowledged
// them: the peer stores them together, and acknowledges them once they are durable. Enough that the sender
// goes on while the peer flushes a batch (a list of 10,000 small photos 12% faster than with 64).
inline constexpr int itemsInFlight = 256;
// A contact item is read whole into memory to be parsed: one card with its text and a picture of
// a few megabytes in base64 fits, anything larger is no person and is refused on its header.
// Senders leave such cards out.
inline constexpr std::uint64_t largestContactItem = 4u << 20;

// Classifies a packet. A list offer sets areMedia (true for "sndsm", false for "sndsc").
MessageCode returnMessageFromData(std::span<const std::uint8_t> data, bool& areMedia);

// Splits text as file paths are split: empty components dropped, a leading "/" is a first
// component "/", a trailing "/" a last component "/".
std::vector<std::string> pathComponents(std::string_view text);
// The packet as text, or nothing when it is not valid UTF-8.
bool decodeUTF8(std::span<const std::uint8_t> data, std::string& text);

// A decimal field read like a C text-to-integer conversion: leading blanks, an optional sign,
// digits up to the first non-digit, no digits give 0; clamped to the type's range.
std::int32_t readInt32(std::string_view field);
std::int64_t readInt64(std::string_view field);
// True when the text begins (after blanks, sign and zeros) with a non-zero digit or y, Y, t, T.
bool readFlag(std::string_view field);

std::string offer(std::string_view typeLetter, std::int64_t size);
std::string listOffer(std::string_view kind, std::int32_t count);
std::string listItemHeader(std::string_view typeLetter, std::int64_t size, std::int32_t count);
std::string deviceName(std::string_view name, bool isPad);
// The name of a device-name message: everything between "dev/" and the last "/", so a name that
// holds "/" arrives whole and an older peer's plain name reads the same.
std::string deviceNameOf(std::span<const std::uint8_t> message);

std::string listSummary(const ListSummary& summary);
// The summary a message announces; nothing when it is malformed or its counts do not add up.
std::optional<ListSummary> listSummaryOf(std::string_view message);
std::string holding(std::string_view identity, std::uint64_t held, bool stored);
std::string itemIdentity(std::string_view identity, std::uint64_t offset);
// "idn/ID/svd": a single item the peer said it stored while the link was down.
std::string storedItemIdentity(std::string_view identity);
std::string digest(std::string_view hex);
// The file-name message for name; nothing when the name cannot travel (empty, not UTF-8, too long).
std::optional<std::string> fileName(std::string_view name);
// The name a file-name message carries; nothing when it is none or its name is too long.
std::optional<std::string> fileNameOf(std::span<const std::uint8_t> message);

// The features this build speaks, as the message that announces them.
std::string features();
// The tokens of a features message (bounded, empty tokens dropped); nothing when it is not one.
std::vector<std::string> featuresOf(std::string_view message);

Data toData(std::string_view text);

using orbisend::formattedFileSize;

} // namespace TransferMessages

} // namespace orbisend

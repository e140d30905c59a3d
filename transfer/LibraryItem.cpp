/*
 * Adapts a photo library asset to the send item interface. Each query forwards to the shared
 * asset, and bytes() wraps that asset in a source that shares ownership of it, so reads on another
 * thread stay valid after the item goes. Library read errors are logged and turned into -1, the
 * byte source's failure value.
 */
#include "transfer/LibraryItem.h"

#include <utility>

#include "foundation/Log.h"
#include "transfer/ItemIdentity.h"

namespace orbisend {

namespace {

// Keeps its asset: the thread that reads a large item ahead may outlive the item's turn.
class AssetSource final : public ByteSource {
public:
    explicit AssetSource(std::shared_ptr<Asset> asset)
        : m_asset(std::move(asset))
    { }
    std::uint64_t size() const override { return m_asset->size(); }
    std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) override
    {
        const Result<std::size_t> read = m_asset->getBytes(buffer, offset);
        // A failed lookup is logged and reported as -1; a success returns the count the asset
        // gave, which may be short of the buffer.
        if (!read) {
            Log::write("read error: %s", read.error().c_str());
            return -1;
        }
        return static_cast<std::int64_t>(*read);
    }
    std::int64_t readPieces(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset) override
    {
        const Result<std::size_t> read = m_asset->getBytesIntoPieces(pieces, offset);
        if (!read) {
            Log::write("read error: %s", read.error().c_str());
            return -1;
        }
        return static_cast<std::int64_t>(*read);
    }

private:
    // Shared with the item, so the asset lives as long as either holds it.
    std::shared_ptr<Asset> m_asset;
};

} // namespace

LibraryItem::LibraryItem(std::shared_ptr<Asset> asset, bool isVideo)
    : m_asset(std::move(asset))
    , m_isVideo(isVideo)
{ }

std::string_view LibraryItem::typeLetter() const { return m_isVideo ? "v" : "i"; }

std::uint64_t LibraryItem::size() const { return m_asset->size(); }

std::string LibraryItem::progressName() const { return m_asset->fileName(); }

std::optional<std::string> LibraryItem::announcedName() const { return m_asset->fileName(); }

Image LibraryItem::thumbnail() const { return m_asset->thumbnail(); }

// Each call makes a new source sharing the same asset.
std::unique_ptr<ByteSource> LibraryItem::bytes() const { return std::make_unique<AssetSource>(m_asset); }

std::optional<std::string> LibraryItem::resumeIdentity() const { return itemIdentity(*m_asset); }

} // namespace orbisend

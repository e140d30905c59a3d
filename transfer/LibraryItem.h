#pragma once

#include <memory>

#include "platform/photos/PhotoLibrary.h"
#include "transfer/SendItem.h"

namespace orbisend {

// A photo or video of the photo library, as its picker record named it. The asset may hold its
// file open for as long as the item lives. The only kind a peer may take up where it stopped.
class LibraryItem final : public SendItem {
public:
    LibraryItem(std::shared_ptr<Asset> asset, bool isVideo);

    std::string_view typeLetter() const override;
    std::uint64_t size() const override;
    std::string progressName() const override;
    std::optional<std::string> announcedName() const override;
    Image thumbnail() const override;
    std::unique_ptr<ByteSource> bytes() const override;
    std::optional<std::string> resumeIdentity() const override;

private:
    std::shared_ptr<Asset> m_asset;
    bool m_isVideo;
};

} // namespace orbisend

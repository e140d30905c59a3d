#pragma once

#include "common/PickedItemRecords.h"
#include "foundation/FileSystem.h"
#include "transfer/SendItem.h"

namespace orbisend {

// A social-network photo in the download cache; it goes as an image of the cached file's size.
class SocialPhotoItem final : public SendItem {
public:
    SocialPhotoItem(SocialPhotoRecord record, FileSystem& files);

    std::string_view typeLetter() const override { return "i"; }
    std::uint64_t size() const override;
    std::string progressName() const override;
    Image thumbnail() const override { return m_record.KPPhotoThumb; }
    std::unique_ptr<ByteSource> bytes() const override;

private:
    SocialPhotoRecord m_record;
    FileSystem& m_files;
};

} // namespace orbisend

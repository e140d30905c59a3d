#pragma once

#include "common/PickedItemRecords.h"
#include "foundation/FileSystem.h"
#include "transfer/SendItem.h"

namespace orbisend {

// A photo or video the camera just took: a file of the length the capture said, with the
// thumbnail the capture made.
class CapturedMediaItem final : public SendItem {
public:
    CapturedMediaItem(CaptureRecord record, FileSystem& files);

    std::string_view typeLetter() const override;
    std::uint64_t size() const override { return m_record.UIImagePickerControllerMediaLength; }
    std::string progressName() const override;
    Image thumbnail() const override { return m_record.UIImagePickerControllerThumbnailImage; }
    std::unique_ptr<ByteSource> bytes() const override;

private:
    CaptureRecord m_record;
    FileSystem& m_files;
};

} // namespace orbisend

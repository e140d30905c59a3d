/*
 * Presents a camera capture record as an item to send. Its type letter, name, size and thumbnail
 * come from the record, and its bytes are read from the media file the record points at.
 */
#include "transfer/CapturedMediaItem.h"

#include <filesystem>
#include <utility>

namespace orbisend {

CapturedMediaItem::CapturedMediaItem(CaptureRecord record, FileSystem& files)
    : m_record(std::move(record))
    , m_files(files)
{ }

std::string_view CapturedMediaItem::typeLetter() const
{
    // Any media type other than photo is sent as a video.
    return m_record.MediaType == CaptureRecord::photo ? "i" : "v";
}

std::string CapturedMediaItem::progressName() const
{
    return std::filesystem::path(m_record.UIImagePickerControllerMediaURL).filename().string();
}

std::unique_ptr<ByteSource> CapturedMediaItem::bytes() const
{
    return std::make_unique<FileSource>(
        m_files.openInputFile(m_record.UIImagePickerControllerMediaURL), m_record.UIImagePickerControllerMediaLength);
}

} // namespace orbisend

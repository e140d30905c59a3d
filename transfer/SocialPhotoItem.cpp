/*
 * Sends a cached social photo as an image. Its size, name and bytes all come from the path in its
 * record, and the size is read from the disk again on each call.
 */
#include "transfer/SocialPhotoItem.h"

#include <filesystem>
#include <utility>

#include "foundation/Files.h"

namespace orbisend {

SocialPhotoItem::SocialPhotoItem(SocialPhotoRecord record, FileSystem& files)
    : m_record(std::move(record))
    , m_files(files)
{ }

// A missing or unreadable file reports size 0.
std::uint64_t SocialPhotoItem::size() const { return fileSize(m_record.KPPhotoPathReference).value_or(0); }

std::string SocialPhotoItem::progressName() const
{
    return std::filesystem::path(m_record.KPPhotoPathReference).filename().string();
}

std::unique_ptr<ByteSource> SocialPhotoItem::bytes() const
{
    return std::make_unique<FileSource>(m_files.openInputFile(m_record.KPPhotoPathReference), size());
}

} // namespace orbisend

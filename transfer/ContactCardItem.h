#pragma once

#include <filesystem>

#include "foundation/FileSystem.h"
#include "transfer/SendItem.h"

namespace orbisend {

// A contact, written to a vCard file when it was picked. Its thumbnail is the card's own
// picture, or the generic person.
class ContactCardItem final : public SendItem {
public:
    ContactCardItem(std::filesystem::path file, FileSystem& files);

    std::string_view typeLetter() const override { return "c"; }
    std::uint64_t size() const override;
    std::string progressName() const override;
    Image thumbnail() const override;
    std::unique_ptr<ByteSource> bytes() const override;

private:
    std::filesystem::path m_file;
    FileSystem& m_files;
};

// The picture of the first person of a vCard file as a small square; empty without one.
Image contactThumbnailFromPath(const std::filesystem::path& path);

} // namespace orbisend

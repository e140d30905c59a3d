/*
 * Sends a contact held as a vCard file. Size and bytes come from the file, and the progress label
 * is a fixed localized word. The thumbnail is decoded from the first person's picture in the card,
 * with a bundled generic image as the fallback.
 */
#include "transfer/ContactCardItem.h"

#include <utility>

#include "foundation/Files.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "platform/contacts/AddressBook.h"

namespace orbisend {

namespace {

constexpr int contactThumbnailSide = 120;

} // namespace

ContactCardItem::ContactCardItem(std::filesystem::path file, FileSystem& files)
    : m_file(std::move(file))
    , m_files(files)
{ }

// A file whose size cannot be read counts as empty.
std::uint64_t ContactCardItem::size() const { return fileSize(m_file).value_or(0); }

std::string ContactCardItem::progressName() const { return localized("contact"); }

Image ContactCardItem::thumbnail() const
{
    Image picture = contactThumbnailFromPath(m_file);
    // If the bundled image also fails to decode, the empty picture is returned.
    if (picture.isEmpty()) {
        const Result<Image> generic = decodeImageFile((Paths::resources() / "ABPicturePerson.png").string());
        if (generic)
            picture = *generic;
    }
    return picture;
}

std::unique_ptr<ByteSource> ContactCardItem::bytes() const
{
    // The size is measured again each time bytes() runs rather than stored.
    return std::make_unique<FileSource>(m_files.openInputFile(m_file), size());
}

Image contactThumbnailFromPath(const std::filesystem::path& path)
{
    const Result<Data> data = readFile(path, 16u << 20);
    if (!data)
        return {};
    VCardImport imported = createPeopleFromVCard(*data);
    // Only the first person's picture is used, even when the card holds several people.
    if (imported.people.empty() || !imported.people.front().hasImageData())
        return {};
    const Result<Image> picture = decodeImage(imported.people.front().imageData);
    if (!picture)
        return {};
    return squareThumbnail(*picture, contactThumbnailSide);
}

} // namespace orbisend

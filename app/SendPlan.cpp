/*
 * Turns paths into a send and feeds it to the transfer engine. fromPaths sorts each path by
 * extension into vCard contacts or content-typed media and stops at the first bad one. startNext
 * then hands the engine media first, then contacts, one call per transfer. importIntoPhotoLibrary
 * reuses the same content check to add a file to the photo library.
 */
#include "app/SendPlan.h"

#include <algorithm>
#include <array>
#include <fcntl.h>

#include "foundation/FileDescriptor.h"
#include "foundation/Files.h"
#include "platform/media/MediaContent.h"

namespace orbisend {

namespace {

// Caps on what is read into memory: 64 MiB for a vCard file and 4 GiB for a photo.
constexpr std::uintmax_t largestContactsFile = 64u << 20;
constexpr std::uintmax_t largestPhoto = std::uintmax_t {4} << 30;

// Lower-cased so that ".VCF" also counts as contacts.
std::string lowercaseExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

} // namespace

Result<SendPlan> SendPlan::fromPaths(const std::vector<std::string>& paths)
{
    SendPlan plan;
    for (const std::string& path : paths) {
        if (lowercaseExtension(path) == ".vcf") {
            const Result<Data> data = readFile(path, largestContactsFile);
            if (!data)
                return Error {data.error()};
            std::vector<ContactRecord> cards = splitCards(*data);
            if (cards.empty())
                return Error {path + " holds no vCard"};
            // Cards from several files are appended in the order of the paths.
            plan.m_contacts.insert(plan.m_contacts.end(), cards.begin(), cards.end());
            continue;
        }
        const Result<AssetType> type = mediaTypeOfFile(path);
        if (!type)
            return Error {type.error()};
        // Stored absolute, with no URL, until setMediaURL gives one.
        plan.m_media.push_back({std::filesystem::absolute(path).string(), *type, {}});
    }
    return plan;
}

std::vector<ContactRecord> SendPlan::splitCards(const Data& data)
{
    std::vector<ContactRecord> cards;
    // The search runs on an upper-cased copy for case-insensitive markers. toupper keeps each byte
    // in place, so the offsets also cut the original bytes.
    std::string upper(data.begin(), data.end());
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::size_t at = 0;
    while ((at = upper.find("BEGIN:VCARD", at)) != std::string::npos) {
        std::size_t end = upper.find("END:VCARD", at);
        // A card with no END marker is dropped, along with everything after it.
        if (end == std::string::npos)
            break;
        // 9 is the length of "END:VCARD".
        end += 9;
        // Line breaks after END stay with the card, so "...END:VCARD\r\nBEGIN:..." ends the first
        // card after "\r\n".
        while (end < upper.size() && (upper[end] == '\r' || upper[end] == '\n'))
            ++end;
        cards.emplace_back(
            data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return cards;
}

Result<AssetType> SendPlan::mediaTypeOfFile(const std::filesystem::path& file)
{
    std::error_code error;
    // Directories and missing paths fail here.
    if (!std::filesystem::is_regular_file(file, error))
        return Error {"cannot read " + file.string()};
    std::array<std::uint8_t, mediaContentHeadLength> head {};
    const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen())
        return Error {"cannot open " + file.string()};
    const TransferredBytes read = readAllAt(descriptor, head, 0);
    // A read error counts as zero bytes and so ends in the "neither" error; a short file checks
    // only the bytes it has.
    const std::span<const std::uint8_t> bytes(head.data(), read.error ? 0 : read.count);
    // Video is checked before image.
    if (!videoExtensionForContent(bytes).empty())
        return AssetType::Video;
    if (!imageExtensionForContent(bytes).empty())
        return AssetType::Photo;
    return Error {file.string() + " is neither a photo nor a video"};
}

// 0 for an empty plan.
int SendPlan::transferCount() const { return (m_media.empty() ? 0 : 1) + (m_contacts.empty() ? 0 : 1); }

bool SendPlan::startNext(ELCImagePickerControllerDelegate& engine)
{
    if (!m_mediaStarted && !m_media.empty()) {
        m_mediaStarted = true;
        std::vector<LibraryAssetRecord> records;
        records.reserve(m_media.size());
        for (const Media& item : m_media)
            records.push_back({std::string(item.type == AssetType::Video ? ALAssetTypeVideo : ALAssetTypePhoto),
                item.url.empty() ? item.file : item.url});
        // One item goes as a single offer, several as a list.
        if (records.size() == 1)
            engine.didFinishPickingMediaWithInfo(nullptr, records.front());
        else
            engine.didFinishPickingMediaWithInfo(nullptr, records);
        return true;
    }
    // From here on media count as gone, whether they went or there were none.
    m_mediaStarted = true;
    if (!m_contactsStarted && !m_contacts.empty()) {
        m_contactsStarted = true;
        if (m_contacts.size() == 1)
            engine.didFinishPickingContactWithInfo(nullptr, m_contacts.front());
        else
            engine.didFinishPickingContactWithInfo(nullptr, m_contacts);
        return true;
    }
    // False once both have gone or there was nothing to send.
    return false;
}

Status importIntoPhotoLibrary(PhotoLibrary& library, const std::filesystem::path& file,
    const std::filesystem::path& scratchFolder, PhotoLibrary::SaveCompletion completion)
{
    const Result<AssetType> type = SendPlan::mediaTypeOfFile(file);
    if (!type)
        return Error {type.error()};
    if (*type == AssetType::Video) {
        // The copy is named "import-" plus the file name and replaces an older copy. Two files
        // with the same name share that path.
        const std::filesystem::path copy = scratchFolder / ("import-" + file.filename().string());
        std::error_code error;
        std::filesystem::create_directories(scratchFolder, error);
        // The copy is tried only if the folder exists; either failure is reported the same way.
        if (!error)
            std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            return Error {"cannot copy " + file.string() + ": " + error.message()};
        library.writeVideoAtPathToSavedPhotosAlbum(copy.string(), std::move(completion));
        // Success means only that the library got the video; the completion tells how it went.
        return success();
    }
    // The photo is read whole into memory, up to the 4 GiB cap.
    const Result<Data> bytes = readFile(file, largestPhoto);
    if (!bytes)
        return Error {bytes.error()};
    library.writeImageDataToSavedPhotosAlbum(*bytes, std::move(completion));
    return success();
}

} // namespace orbisend

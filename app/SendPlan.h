#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/ELCImagePickerControllerDelegate.h"
#include "foundation/Result.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// What "send these paths" means on every front end: photos and videos (told apart by their
// content, from anywhere on disk) and .vcf files, each card of which is one contact. The media
// go as one transfer and the contacts as a second, media first; one item is a single offer,
// several a list. The front end says under which library URL each media file goes out.
class SendPlan {
public:
    // Paths are kept as strings: a std::filesystem::path also holds its components, several
    // hundred bytes for each of thousands of files.
    struct Media {
        std::string file; // absolute
        AssetType type = AssetType::Photo;
        // Empty: the file's path is its URL.
        std::string url;
    };

    // Reads the paths; the error names the first one that is neither media nor vCards.
    static Result<SendPlan> fromPaths(const std::vector<std::string>& paths);
    // The cards of vCard data, each with its bytes as they are.
    static std::vector<ContactRecord> splitCards(const Data& vCards);
    static Result<AssetType> mediaTypeOfFile(const std::filesystem::path& file);

    const std::vector<Media>& media() const { return m_media; }
    void setMediaURL(std::size_t index, std::string url) { m_media.at(index).url = std::move(url); }
    // How many transfers the paths make (1 or 2).
    int transferCount() const;
    // Hands the next transfer to the engine, which keeps what it needs of it; false once
    // everything went.
    bool startNext(ELCImagePickerControllerDelegate& engine);

private:
    std::vector<Media> m_media;
    std::vector<ContactRecord> m_contacts;
    bool m_mediaStarted = false;
    bool m_contactsStarted = false;
};

// Adds a photo or video file to the photo library as the user's own: the library moves a video
// it stores, so a copy in scratchFolder goes in and the file stays where it is. An error comes
// back at once when the file cannot be read; otherwise the completion reports.
Status importIntoPhotoLibrary(PhotoLibrary& library, const std::filesystem::path& file,
    const std::filesystem::path& scratchFolder, PhotoLibrary::SaveCompletion completion);

} // namespace orbisend

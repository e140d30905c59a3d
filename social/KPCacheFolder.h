#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orbisend {

class CacheFileSystem;

// The cache folder ("CacheDownloader"): where a download's file may go and which name a new one
// gets. Names are "downloadedFile0", else the first free "downloadedFile%d"; the search starts
// at the lowest number that may be free, so the ten-thousandth download does not test ten
// thousand names first.
class KPCacheFolder {
public:
    static constexpr std::string_view folderName = "CacheDownloader";
    static constexpr std::string_view generatedPrefix = "downloadedFile";

    KPCacheFolder(CacheFileSystem& files, std::filesystem::path folder);

    const std::filesystem::path& path() const { return m_folder; }
    std::filesystem::path indexFile() const;
    CacheFileSystem& files() const { return m_files; }

    // Creates the next free generated file, empty; nothing when the folder cannot take it.
    std::optional<std::filesystem::path> createGeneratedFile();
    // The requested file when it lies directly in this folder (a plain name counts as one in
    // it); nothing for any other place, so no caller or server-given name leads outside.
    std::optional<std::filesystem::path> fileInside(std::string_view requested) const;
    // A file of the folder was deleted, or the whole folder: its name may be given out again.
    void fileRemoved(const std::filesystem::path& file);
    void allFilesRemoved() { m_firstMaybeFree = 0; }

private:
    CacheFileSystem& m_files;
    std::filesystem::path m_folder;
    std::uint64_t m_firstMaybeFree = 0;
};

} // namespace orbisend

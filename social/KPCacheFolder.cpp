/*
 * Hands out generated file names in the cache folder and checks that requested paths stay inside
 * it. The folder path is normalised once, so fileInside can compare parent paths directly.
 * m_firstMaybeFree is a lower bound on the free generated numbers: each creation raises it and
 * each removal can lower it.
 */
#include "social/KPCacheFolder.h"

#include <charconv>
#include <string>

#include "social/CacheFileSystem.h"
#include "social/KPCacheIndex.h"

namespace orbisend {

namespace {

std::optional<std::uint64_t> generatedNumber(const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    if (!name.starts_with(KPCacheFolder::generatedPrefix))
        return std::nullopt;
    // "downloadedFile12" gives 12; "downloadedFile" and "downloadedFile1a" give nothing.
    const std::string_view digits = std::string_view(name).substr(KPCacheFolder::generatedPrefix.size());
    std::uint64_t number = 0;
    const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || code != std::errc {} || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

} // namespace

KPCacheFolder::KPCacheFolder(CacheFileSystem& files, std::filesystem::path folder)
    : m_files(files)
    , m_folder(folder.lexically_normal())
{
    // Normalising "/c/CacheDownloader/" keeps an empty last component; dropping it makes the path
    // equal the parent path that fileInside compares against.
    if (!m_folder.has_filename())
        m_folder = m_folder.parent_path();
}

std::filesystem::path KPCacheFolder::indexFile() const { return m_folder / KPCacheIndex::fileName; }

std::optional<std::filesystem::path> KPCacheFolder::createGeneratedFile()
{
    for (std::uint64_t number = m_firstMaybeFree;; ++number) {
        const std::filesystem::path file = m_folder / (std::string(generatedPrefix) + std::to_string(number));
        switch (m_files.createNewFile(file)) {
        case CacheFileSystem::Creation::Created:
            // Every number from the old start up to this one is now taken, so the next search can
            // begin after it.
            m_firstMaybeFree = number + 1;
            return file;
        case CacheFileSystem::Creation::AlreadyExists:
            break; // taken, also by a folder: the next name
        case CacheFileSystem::Creation::Failed:
            // No folder, no space: every other name would fail the same way.
            return std::nullopt;
        }
    }
}

std::optional<std::filesystem::path> KPCacheFolder::fileInside(std::string_view requested) const
{
    const std::filesystem::path path(requested);
    const std::optional<std::string> name = KPCacheIndex::plainFileName(requested);
    if (!name)
        return std::nullopt;
    // A path that has folders must name this folder itself: with the folder "/c/CacheDownloader",
    // both "../x" and "/c/CacheDownloader/sub/x" give nothing.
    if (path.has_parent_path() && path.parent_path().lexically_normal() != m_folder)
        return std::nullopt;
    return m_folder / *name;
}

void KPCacheFolder::fileRemoved(const std::filesystem::path& file)
{
    // Only generated names matter; a freed number lower than the current start moves the search
    // back to it.
    if (const std::optional<std::uint64_t> number = generatedNumber(file); number && *number < m_firstMaybeFree)
        m_firstMaybeFree = *number;
}

} // namespace orbisend

// The download cache's index and its files' records come from the disk, where anything may have
// happened to them: whatever bytes arrive, a read index names only files directly inside the
// cache folder and survives writing and reading again unchanged; a record reads back as itself;
// a content range is ordered. The first byte picks which reader gets the rest.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "social/HTTPContentRange.h"
#include "social/KPCacheFileRecord.h"
#include "social/KPCacheIndex.h"

namespace {

void index(std::span<const std::uint8_t> bytes)
{
    const std::filesystem::path folder = "/cache/CacheDownloader";
    const auto read = orbisend::KPCacheIndex::read(bytes, folder);
    if (!read)
        return;
    for (const std::string& key : read->index.keys())
        for (const orbisend::KPCacheEntry& entry : read->index.entries(key))
            if (std::filesystem::path(entry.FilePath).parent_path() != folder || entry.URL.empty())
                std::abort();
    const std::string written = orbisend::KPCacheIndex::serialize(read->index.snapshot());
    const auto again = orbisend::KPCacheIndex::read(
        std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()), folder);
    if (!again || again->droppedEntries != 0 || !(again->index.toValue() == read->index.toValue()))
        std::abort();
}

void record(std::string_view text)
{
    if (const auto parsed = orbisend::KPCacheFileRecord::parse(text))
        if (orbisend::KPCacheFileRecord::parse(parsed->serialize()) != parsed)
            std::abort();
}

void contentRange(std::string_view text)
{
    const auto range = orbisend::HTTPContentRange::parse(text);
    if (!range)
        return;
    if (range->first.has_value() != range->last.has_value() || (!range->first && !range->total))
        std::abort();
    if (range->first && (*range->first > *range->last || (range->total && *range->last >= *range->total)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    switch (data[0] % 3) {
    case 0:
        index(rest);
        break;
    case 1:
        record(text);
        break;
    default:
        contentRange(text);
        break;
    }
    return 0;
}

#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// One download in the index: its address, its file in the cache folder, and whether the whole
// file has arrived. The member names are the index file's keys. A photo's small picture also
// names the address of its full-size photo, so that the two are paired without the network;
// indexes written before that link existed have none.
struct KPCacheEntry {
    std::string URL;
    std::string FilePath;
    bool Finished = false;
    // Empty when there is no link.
    std::string OriginalURL;

    Value toValue() const;
    bool operator==(const KPCacheEntry&) const = default;
};

// The download cache's index ("cache.plist"): for each key, the entries in the order they were
// added. Lookups by address are hashed per key, so a finished download costs the same with ten
// or ten thousand entries. Entries are immutable and shared, so a snapshot for the writer thread
// copies pointers, not strings.
class KPCacheIndex {
public:
    using EntryList = std::vector<std::shared_ptr<const KPCacheEntry>>;
    using Snapshot = std::vector<std::pair<std::string, EntryList>>;

    static constexpr std::string_view fileName = "cache.plist";

    struct ReadResult;
    // Reads an index file. Fails when the bytes are not a property list with a dictionary at
    // its root. Entries of the wrong shape are dropped and counted. Each "FilePath" is taken by
    // its last component and placed in cacheFolder: an index cannot name a file elsewhere (a
    // moved home keeps working), and names that are not plain file names are dropped.
    static Result<ReadResult> read(std::span<const std::uint8_t> bytes, const std::filesystem::path& cacheFolder);
    // The last component of path when it is a plain name a cached file may have.
    static std::optional<std::string> plainFileName(std::string_view path);

    // The first entry of key with that address.
    const KPCacheEntry* entry(std::string_view url, std::string_view key) const;
    // The first entry with that address under any key, keys in sorted order.
    const KPCacheEntry* entry(std::string_view url) const;
    void append(std::string_view key, KPCacheEntry entry);
    // Replaces the key's first entry with the entry's address in place, else appends it.
    void replaceOrAppend(std::string_view key, KPCacheEntry entry);
    // Removes the key's first entry with that address; false when there was none.
    bool remove(std::string_view key, std::string_view url);
    // Removes the key's first entry with entry's address, file and state, whatever its link.
    bool removeExactly(std::string_view key, const KPCacheEntry& entry);

    bool containsKey(std::string_view key) const { return m_keys.find(key) != m_keys.end(); }
    std::vector<std::string> keys() const;
    // The key's entries in order; empty for an unknown key.
    std::vector<KPCacheEntry> entries(std::string_view key) const;
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // The index as the property list's root dictionary.
    Value toValue() const;
    Snapshot snapshot() const;
    static std::string serialize(const Snapshot& snapshot);

private:
    struct KeyList {
        EntryList entries;
        // Views into the entries' own URL strings, which never move.
        std::unordered_map<std::string_view, std::size_t> firstByURL;
        void reindex();
    };
    KeyList& list(std::string_view key);

    std::map<std::string, KeyList, std::less<>> m_keys;
    std::size_t m_size = 0;
};

struct KPCacheIndex::ReadResult {
    KPCacheIndex index;
    std::size_t droppedEntries = 0;
};

} // namespace orbisend

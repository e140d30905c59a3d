/*
 * Keeps the download cache's index: for each key, an ordered list of entries, plus a map from each
 * URL to the position of its first entry in that list. Entries are held as shared pointers to
 * const, so a change replaces an entry rather than editing it, and a snapshot can share the
 * entries without copying them while the index keeps changing. The index is read from a property
 * list, with each stored file name rebased onto the current cache folder. It is turned either into
 * a Value tree or, from a snapshot, directly into property list text. Each mutation here keeps
 * firstByURL matching the list positions and m_size equal to the number of entries across all
 * keys.
 */
#include "social/KPCacheIndex.h"

#include <algorithm>

#include "foundation/PropertyList.h"

namespace orbisend {

Value KPCacheEntry::toValue() const
{
    Value::Dictionary members {{"URL", Value(URL)}, {"FilePath", Value(FilePath)}, {"Finished", Value(Finished)}};
    if (!OriginalURL.empty())
        members.emplace("OriginalURL", Value(OriginalURL));
    return Value(std::move(members));
}

void KPCacheIndex::KeyList::reindex()
{
    // emplace keeps the first position for a URL, so among duplicates the earliest entry is the
    // one found by URL.
    firstByURL.clear();
    for (std::size_t position = 0; position < entries.size(); ++position)
        firstByURL.emplace(entries[position]->URL, position);
}

Result<KPCacheIndex::ReadResult> KPCacheIndex::read(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& cacheFolder)
{
    Result<Value> parsed = PropertyList::parse(bytes);
    if (!parsed)
        return Error {parsed.error()};
    const Value::Dictionary* root = parsed->asDictionary();
    if (root == nullptr)
        return Error {"the index's root is not a dictionary"};
    ReadResult result;
    for (const auto& [key, list] : *root) {
        const Value::Array* array = list.asArray();
        if (array == nullptr) {
            // A key whose value is not an array counts once as dropped, whatever it held.
            ++result.droppedEntries;
            continue;
        }
        for (const Value& element : *array) {
            const std::string* url = element["URL"].asString();
            const std::string* path = element["FilePath"].asString();
            const bool* finished = element["Finished"].asBool();
            // Only the file's last name is kept and joined to cacheFolder, so an index moved with
            // its folder still points at its files: "/old/CacheDownloader/downloadedFile3" becomes
            // cacheFolder/"downloadedFile3".
            const std::optional<std::string> name = path != nullptr ? plainFileName(*path) : std::nullopt;
            if (url == nullptr || url->empty() || !name || finished == nullptr) {
                ++result.droppedEntries;
                continue;
            }
            const std::string* original = element["OriginalURL"].asString();
            result.index.append(key,
                KPCacheEntry {*url, (cacheFolder / *name).string(), *finished, original != nullptr ? *original : ""});
        }
    }
    return result;
}

std::optional<std::string> KPCacheIndex::plainFileName(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Refuses a name that is empty, "." or "..", the index file itself, longer than 255 bytes, or
    // contains a NUL; "a/" ends in an empty name and is refused.
    if (name.empty() || name == "." || name == ".." || name == fileName || name.size() > 255
        || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

KPCacheIndex::KeyList& KPCacheIndex::list(std::string_view key)
{
    auto found = m_keys.find(key);
    // Looking up a key for writing creates its empty list, so a key can exist with no entries.
    if (found == m_keys.end())
        found = m_keys.emplace(std::string(key), KeyList {}).first;
    return found->second;
}

const KPCacheEntry* KPCacheIndex::entry(std::string_view url, std::string_view key) const
{
    const auto found = m_keys.find(key);
    if (found == m_keys.end())
        return nullptr;
    const auto position = found->second.firstByURL.find(url);
    return position == found->second.firstByURL.end() ? nullptr : found->second.entries[position->second].get();
}

const KPCacheEntry* KPCacheIndex::entry(std::string_view url) const
{
    // Searches the keys in m_keys's iteration order and returns the first entry with this URL
    // under the first key that has one.
    for (const auto& [key, list] : m_keys) {
        if (const auto position = list.firstByURL.find(url); position != list.firstByURL.end())
            return list.entries[position->second].get();
    }
    return nullptr;
}

void KPCacheIndex::append(std::string_view key, KPCacheEntry entry)
{
    KeyList& entries = list(key);
    entries.entries.push_back(std::make_shared<const KPCacheEntry>(std::move(entry)));
    // emplace leaves an existing URL's position alone, so a duplicate appended later stays in the
    // list but is not found by URL.
    entries.firstByURL.emplace(entries.entries.back()->URL, entries.entries.size() - 1);
    ++m_size;
}

void KPCacheIndex::replaceOrAppend(std::string_view key, KPCacheEntry entry)
{
    KeyList& entries = list(key);
    const auto found = entries.firstByURL.find(entry.URL);
    if (found == entries.firstByURL.end()) {
        append(key, std::move(entry));
        return;
    }
    const std::size_t position = found->second;
    // The replacement takes the old entry's place in the list, so its position and the order of
    // the key's entries stay the same; earlier snapshots keep the old entry.
    entries.firstByURL.erase(found);
    entries.entries[position] = std::make_shared<const KPCacheEntry>(std::move(entry));
    entries.firstByURL.emplace(entries.entries[position]->URL, position);
}

bool KPCacheIndex::remove(std::string_view key, std::string_view url)
{
    const auto list = m_keys.find(key);
    if (list == m_keys.end())
        return false;
    const auto found = list->second.firstByURL.find(url);
    if (found == list->second.firstByURL.end())
        return false;
    const std::size_t position = found->second;
    // After the erase every later position shifts down by one, so the map is rebuilt from the
    // list: removing position 1 of [a, b, c] leaves c at position 1.
    list->second.firstByURL.clear();
    list->second.entries.erase(list->second.entries.begin() + static_cast<std::ptrdiff_t>(position));
    list->second.reindex();
    --m_size;
    return true;
}

bool KPCacheIndex::removeExactly(std::string_view key, const KPCacheEntry& entry)
{
    const auto list = m_keys.find(key);
    if (list == m_keys.end())
        return false;
    EntryList& entries = list->second.entries;
    for (auto at = entries.begin(); at != entries.end(); ++at) {
        const KPCacheEntry& held = **at;
        // Unlike remove, which takes the first entry with the URL, this removes the first entry
        // that matches on URL, file and state; OriginalURL is not compared.
        if (held.URL != entry.URL || held.FilePath != entry.FilePath || held.Finished != entry.Finished)
            continue;
        list->second.firstByURL.clear();
        entries.erase(at);
        list->second.reindex();
        --m_size;
        return true;
    }
    return false;
}

std::vector<std::string> KPCacheIndex::keys() const
{
    std::vector<std::string> names;
    names.reserve(m_keys.size());
    for (const auto& [key, list] : m_keys)
        names.push_back(key);
    return names;
}

std::vector<KPCacheEntry> KPCacheIndex::entries(std::string_view key) const
{
    std::vector<KPCacheEntry> copies;
    if (const auto found = m_keys.find(key); found != m_keys.end()) {
        copies.reserve(found->second.entries.size());
        // Returns copies, so callers hold nothing that points into the index; an unknown key gives
        // an empty list.
        for (const auto& entry : found->second.entries)
            copies.push_back(*entry);
    }
    return copies;
}

Value KPCacheIndex::toValue() const
{
    Value::Dictionary root;
    for (const auto& [key, list] : m_keys) {
        Value::Array array;
        array.reserve(list.entries.size());
        for (const auto& entry : list.entries)
            array.push_back(entry->toValue());
        root.emplace(key, Value(std::move(array)));
    }
    return Value(std::move(root));
}

KPCacheIndex::Snapshot KPCacheIndex::snapshot() const
{
    Snapshot copy;
    copy.reserve(m_keys.size());
    for (const auto& [key, list] : m_keys)
        copy.emplace_back(key, list.entries);
    return copy;
}

// Written directly rather than through a Value tree: at 10,000 entries this takes a tenth of the
// time, and the writer runs once a second while downloads finish. The text is the property
// list writer's own format (tabs, the same escapes, keys in sorted order).
std::string KPCacheIndex::serialize(const Snapshot& snapshot)
{
    std::string text;
    // A rough size guess per key and per entry, so the text seldom has to grow while it is built.
    std::size_t estimate = 128;
    for (const auto& [key, entries] : snapshot) {
        estimate += key.size() + 48;
        for (const auto& entry : entries)
            estimate += entry->URL.size() + entry->FilePath.size() + entry->OriginalURL.size() + 200;
    }
    text.reserve(estimate);
    const auto escaped = [&text](std::string_view raw) {
        for (;;) {
            const auto special = raw.find_first_of("&<>");
            text.append(raw.substr(0, special));
            if (special == std::string_view::npos)
                return;
            // Only '&', '<' and '>' are replaced, so "a&b" becomes "a&amp;b".
            text += raw[special] == '&' ? "&amp;" : raw[special] == '<' ? "&lt;" : "&gt;";
            raw.remove_prefix(special + 1);
        }
    };
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (snapshot.empty()) {
        text += "<dict/>\n</plist>\n";
        return text;
    }
    std::vector<const std::pair<std::string, EntryList>*> sorted;
    sorted.reserve(snapshot.size());
    for (const auto& item : snapshot)
        sorted.push_back(&item);
    // Sorting pointers avoids copying the lists; keys come out in std::string order, as the
    // property list writer puts them.
    std::ranges::sort(sorted, [](const auto* left, const auto* right) { return left->first < right->first; });
    text += "<dict>\n";
    for (const auto* item : sorted) {
        text += "\t<key>";
        escaped(item->first);
        text += "</key>\n";
        // A key with no entries is still written out, as an empty array.
        if (item->second.empty()) {
            text += "\t<array/>\n";
            continue;
        }
        text += "\t<array>\n";
        for (const auto& entry : item->second) {
            // Each entry's keys are written in sorted order: FilePath, Finished, the optional
            // OriginalURL, then URL.
            text += "\t\t<dict>\n\t\t\t<key>FilePath</key>\n\t\t\t<string>";
            escaped(entry->FilePath);
            text += entry->Finished ? "</string>\n\t\t\t<key>Finished</key>\n\t\t\t<true/>\n"
                                    : "</string>\n\t\t\t<key>Finished</key>\n\t\t\t<false/>\n";
            if (!entry->OriginalURL.empty()) {
                text += "\t\t\t<key>OriginalURL</key>\n\t\t\t<string>";
                escaped(entry->OriginalURL);
                text += "</string>\n";
            }
            text += "\t\t\t<key>URL</key>\n\t\t\t<string>";
            escaped(entry->URL);
            text += "</string>\n\t\t</dict>\n";
        }
        text += "\t</array>\n";
    }
    text += "</dict>\n</plist>\n";
    return text;
}

} // namespace orbisend

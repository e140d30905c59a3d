/*
 * Keeps the received list as a property-list array with one dictionary per transfer: time, peer,
 * items (each with kind, name and place) and more, the count left out. Reading tolerates damage: a
 * missing file or a root that is not an array gives an empty list, and entries that are not
 * dictionaries are skipped. Missing fields keep their defaults. add reads the whole list, appends,
 * trims and rewrites it, so each call costs one full read and one full write.
 */
#include "transfer/ReceivedHistory.h"

#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/Value.h"

namespace orbisend {

namespace {

// A missing key and a value that is not a string both give an empty string.
std::string textOf(const Value::Dictionary& dictionary, std::string_view key)
{
    const auto found = dictionary.find(key);
    const std::string* text = found == dictionary.end() ? nullptr : found->second.asString();
    return text ? *text : std::string();
}

Value valueOf(const ReceivedHistory::Entry& entry)
{
    Value::Array items;
    for (const ReceivedHistory::Item& item : entry.items)
        items.emplace_back(
            Value::Dictionary {{"kind", Value(item.kind)}, {"name", Value(item.name)}, {"place", Value(item.place)}});
    return Value(Value::Dictionary {{"time", Value(entry.time)}, {"peer", Value(entry.peer)},
        {"items", Value(std::move(items))}, {"more", Value(static_cast<std::int64_t>(entry.itemsLeftOut))}});
}

} // namespace

ReceivedHistory::ReceivedHistory(std::filesystem::path file)
    : m_file(std::move(file))
{ }

std::vector<ReceivedHistory::Entry> ReceivedHistory::entries() const
{
    std::vector<Entry> entries;
    std::error_code missing;
    // A missing file is the normal first state and is not logged. An error from exists counts as
    // missing.
    if (!std::filesystem::exists(m_file, missing))
        return entries;
    const Result<Value> root = PropertyList::read(m_file);
    if (!root || !root->asArray()) {
        Log::write("%s unreadable, the received list starts empty: %s", fileName,
            root ? "root is not an array" : root.error().c_str());
        return entries;
    }
    for (const Value& value : *root->asArray()) {
        const Value::Dictionary* fields = value.asDictionary();
        if (!fields)
            continue;
        Entry entry;
        if (const auto time = fields->find("time"); time != fields->end())
            entry.time = time->second.toDouble();
        entry.peer = textOf(*fields, "peer");
        if (const auto more = fields->find("more"); more != fields->end())
            entry.itemsLeftOut = static_cast<std::size_t>(std::max<std::int64_t>(0, more->second.toInteger()));
        // A stored entry with more than mostItems items keeps the first 500, and the rest are
        // dropped without being added to itemsLeftOut.
        if (const auto items = fields->find("items"); items != fields->end() && items->second.asArray())
            for (const Value& item : *items->second.asArray())
                if (const Value::Dictionary* itemFields = item.asDictionary();
                    itemFields && entry.items.size() < mostItems)
                    entry.items.push_back(
                        {textOf(*itemFields, "kind"), textOf(*itemFields, "name"), textOf(*itemFields, "place")});
        entries.push_back(std::move(entry));
    }
    // Keeps the newest mostEntries: with 250 entries read, the first 50 (the oldest) are erased.
    if (entries.size() > mostEntries)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(mostEntries));
    return entries;
}

Status ReceivedHistory::add(Entry entry)
{
    // Example: 520 items with itemsLeftOut 3 become 500 items with itemsLeftOut 23.
    if (entry.items.size() > mostItems) {
        entry.itemsLeftOut += entry.items.size() - mostItems;
        entry.items.resize(mostItems);
    }
    // An unreadable file reads as empty, so this write replaces a damaged list with this entry
    // alone.
    std::vector<Entry> all = entries();
    all.push_back(std::move(entry));
    // Trimmed after appending, so 200 stored entries plus this one drop the oldest.
    if (all.size() > mostEntries)
        all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(mostEntries));
    Value::Array root;
    for (const Entry& kept : all)
        root.push_back(valueOf(kept));
    return PropertyList::write(m_file, Value(std::move(root)));
}

} // namespace orbisend

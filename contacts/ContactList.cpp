/*
 * Builds and queries the selector's letter sections. The constructor wraps items in shared
 * pointers, sorts them, assigns each to a section and drops what no section takes, so data() and
 * the sections hold the same objects. The queries walk the sections, so counts, checks and
 * searches see only listed rows. removePerson keeps letters and sections parallel.
 */
#include "contacts/ContactList.h"

#include <algorithm>
#include <unordered_map>

#include "contacts/StringAdditions.h"
#include "platform/text/UnicodeText.h"

namespace orbisend {

std::string searchKeyFor(std::string_view text) { return foldedText(withoutBlanks(text)); }

ContactList::ContactList(std::vector<ContactItem> items, const std::vector<std::string>& letters)
{
    m_data.reserve(items.size());
    for (ContactItem& item : items)
        m_data.push_back(std::make_shared<ContactItem>(std::move(item)));
    // Accents and case apart, so "émile" stands between "Emil" and "Emma"; the plain text
    // decides between names that read the same.
    std::stable_sort(m_data.begin(), m_data.end(), [](const auto& first, const auto& second) {
        if (first->searchKey != second->searchKey)
            return first->searchKey < second->searchKey;
        return first->name < second->name;
    });

    // The "#" entry is kept apart as the catch-all; if letters lacks it, other stays past the end
    // and unmatched names are dropped. A repeated letter keeps its first index.
    std::unordered_map<std::string, std::size_t> sectionOf;
    std::size_t other = letters.size();
    for (std::size_t index = 0; index < letters.size(); ++index) {
        if (letters[index] == otherLetter)
            other = index;
        else
            sectionOf.emplace(letters[index], index);
    }
    std::vector<ContactItems> grouped(letters.size());
    // Only what a section shows is listed: counts and "Select All" go by the rows.
    ContactItems listed;
    listed.reserve(m_data.size());
    for (const std::shared_ptr<ContactItem>& item : m_data) {
        if (item->name.empty())
            continue;
        // With A to Z plus "#", a name starting with "1" lands in "#"; one that matches no letter
        // and holds "null" in any case is dropped.
        if (const auto found = sectionOf.find(item->letter); found != sectionOf.end())
            grouped[found->second].push_back(item);
        else if (other < letters.size() && !containsNullString(item->name))
            grouped[other].push_back(item);
        else
            continue;
        listed.push_back(item);
    }
    // data() is replaced by the listed items only, still in sorted order.
    m_data = std::move(listed);
    for (std::size_t index = 0; index < letters.size(); ++index) {
        // Letters with no items are skipped, so m_letters and m_sections keep equal length and
        // matching indices.
        if (grouped[index].empty())
            continue;
        m_letters.push_back(letters[index]);
        m_sections.push_back(std::move(grouped[index]));
    }
}

std::size_t ContactList::rowCount() const
{
    std::size_t rows = 0;
    for (const ContactItems& section : m_sections)
        rows += section.size();
    return rows;
}

ContactItems ContactList::filterContentForSearchText(std::string_view text) const
{
    ContactItems found;
    const std::string key = searchKeyFor(text);
    if (key.empty())
        return found;
    // An item matches when the whole key or any word starts with the query: "benm" matches the key
    // "benmuller". Results follow section order.
    for (const ContactItems& section : m_sections)
        for (const std::shared_ptr<ContactItem>& item : section)
            if (item->searchKey.starts_with(key)
                || std::ranges::any_of(
                    item->searchWords, [&key](const std::string& word) { return word.starts_with(key); }))
                found.push_back(item);
    return found;
}

// Counts only sectioned items, so a check on a dropped item is never counted.
int ContactList::totalSelectedContacts() const
{
    int count = 0;
    for (const ContactItems& section : m_sections)
        count += static_cast<int>(
            std::count_if(section.begin(), section.end(), [](const auto& item) { return item->checked; }));
    return count;
}

ContactItems ContactList::checkedItems() const
{
    ContactItems checked;
    for (const ContactItems& section : m_sections)
        for (const std::shared_ptr<ContactItem>& item : section)
            if (item->checked)
                checked.push_back(item);
    return checked;
}

void ContactList::setAllChecked(bool checked)
{
    for (const ContactItems& section : m_sections)
        for (const std::shared_ptr<ContactItem>& item : section)
            item->checked = checked;
}

void ContactList::removePerson(RecordID person)
{
    const auto isPerson = [person](const auto& item) { return item->personRef == person; };
    std::erase_if(m_data, isPerson);
    // Walks backwards so that erasing an emptied section does not shift the indices still to
    // visit.
    for (std::size_t index = m_sections.size(); index-- > 0;) {
        std::erase_if(m_sections[index], isPerson);
        if (m_sections[index].empty()) {
            m_sections.erase(m_sections.begin() + static_cast<long>(index));
            m_letters.erase(m_letters.begin() + static_cast<long>(index));
        }
    }
}

} // namespace orbisend

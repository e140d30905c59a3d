#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/ContactItem.h"

namespace orbisend {

using ContactItems = std::vector<std::shared_ptr<ContactItem>>;

// The selector's people grouped by initial letter: the letters that have people, in the
// alphabet's order with "#" last, and under each its items ordered by name. Items are shared
// with the search results, so a check set while searching shows in the letter lists too.
// Built off the main thread, then handed over and used on the main thread only.
class ContactList {
public:
    static constexpr std::string_view otherLetter = "#";

    ContactList() = default;
    // Groups items under letters (the alphabet followed by "#"). A name that begins with none of
    // the alphabet's letters goes under "#", unless it holds "null"; an empty name goes nowhere.
    ContactList(std::vector<ContactItem> items, const std::vector<std::string>& letters);

    // Every listed item, ordered by name.
    const ContactItems& data() const { return m_data; }
    const std::vector<std::string>& arrayLetters() const { return m_letters; }
    const std::vector<ContactItems>& sections() const { return m_sections; }
    const ContactItems& itemsForLetter(std::size_t section) const { return m_sections.at(section); }
    std::size_t rowCount() const;

    // The items whose name, lower case without blanks and accents, begins with text (read the
    // same way), in letter order. Empty text matches nothing.
    ContactItems filterContentForSearchText(std::string_view text) const;
    int totalSelectedContacts() const;
    // The checked items, letter by letter.
    ContactItems checkedItems() const;
    void setAllChecked(bool checked);
    // Drops the person's item from its letter; a letter left empty goes with it.
    void removePerson(RecordID person);

private:
    ContactItems m_data;
    std::vector<std::string> m_letters;
    std::vector<ContactItems> m_sections;
};

// The text searches are matched against: lower case, without accents and blanks.
std::string searchKeyFor(std::string_view text);

} // namespace orbisend

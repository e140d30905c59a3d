#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/ContactList.h"
#include "platform/contacts/AddressBook.h"

namespace orbisend {

// The list helpers of the contacts screens.

// The section letters: the resource "Letters.strings" (comma-separated, UTF-8) upper case, in
// its order. Blanks and line ends around a letter are ignored; a missing resource gives A to Z.
std::vector<std::string> alphabet();
std::vector<std::string> alphabetFromText(std::string_view text);
// A to Z with "Ñ" after "N".
std::vector<std::string> spanishAlphabet();
// A copy with "#" appended.
std::vector<std::string> createList(std::span<const std::string> letters);

template <typename T> std::vector<T> castToArray(std::span<const T> items) { return {items.begin(), items.end()}; }
template <typename T> std::vector<T> castToMutableArray(std::span<const T> items)
{
    return {items.begin(), items.end()};
}
template <typename T> void reverse(std::vector<T>& items) { std::reverse(items.begin(), items.end()); }

// Without the items whose name holds "null".
void removeNullValues(ContactItems& items);
// A copy keeping the first item of each name.
ContactItems removeDuplicateObjects(const ContactItems& items);

std::optional<Person> infoWithRecordID(const AddressBook& book, RecordID id);
std::vector<RecordID> getAllRecordIDs(const AddressBook& book);

} // namespace orbisend

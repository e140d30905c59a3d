#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/contacts/AddressBook.h"

namespace orbisend {

// Adds the people of vCard data or a vCard file to an address book and saves it: what `contacts
// import`, the contacts screen and a vCard opened in the window do. A card the book already holds
// (the same UID, or the same name with the same first phone or first mail) updates that person
// instead of adding a second one.
struct VCardFileImport {
    int added = 0;
    int updated = 0;
    // A reason for each card left out, and a word on each card read in spite of something.
    std::vector<std::string> skipped;
    std::vector<std::string> warnings;
};
[[nodiscard]] Result<VCardFileImport> importPeopleFromVCard(AddressBook& book, std::span<const std::uint8_t> data);
[[nodiscard]] Result<VCardFileImport> addPeopleFromVCardFile(AddressBook& book, const std::filesystem::path& file);
// Whether two people are one: the same UID, or the same name with the same first phone or mail.
bool isSamePerson(const Person& one, const Person& other);
// Whether the data starts a vCard ("BEGIN:VCARD", in any case, after a byte-order mark or blank
// lines), whatever the file is named.
bool looksLikeVCard(std::span<const std::uint8_t> head);
bool fileLooksLikeVCard(const std::filesystem::path& file);
// The name a list shows for a person: first and last name, else the organisation.
std::string personDisplayName(const Person& person);

} // namespace orbisend

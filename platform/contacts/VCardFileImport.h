#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/contacts/AddressBook.h"

namespace orbisend {

// Adds the people of a vCard file to an address book and saves it: what `contacts import` and
// a vCard opened in the window both do.
struct VCardFileImport {
    int added = 0;
    // A reason for each card left out.
    std::vector<std::string> skipped;
};
[[nodiscard]] Result<VCardFileImport> addPeopleFromVCardFile(AddressBook& book, const std::filesystem::path& file);
// Whether the data starts a vCard ("BEGIN:VCARD", in any case, after a byte-order mark or blank
// lines), whatever the file is named.
bool looksLikeVCard(std::span<const std::uint8_t> head);
bool fileLooksLikeVCard(const std::filesystem::path& file);
// The name a list shows for a person: first and last name, else the organisation.
std::string personDisplayName(const Person& person);

} // namespace orbisend

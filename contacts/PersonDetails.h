#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contacts/AddressBook.h"

namespace orbisend {

// What the person's detail view shows, worked out from the record: the header's texts and the
// sections of rows (phones, e-mail addresses, web addresses, postal addresses, the note), each
// row with the address it opens. Only addresses that are safe to hand to the desktop are made:
// "tel:", "mailto:" and the web's own; anything else leaves the row without one.

enum class PersonProperty { Phone, Email, URL, Address, Note };

struct PersonRow {
    std::string label;
    std::string value;
    // What selecting the row opens; none for notes and for values that make no safe address.
    std::optional<std::string> url;
    PersonProperty property = PersonProperty::Phone;
    bool operator==(const PersonRow&) const = default;
};

struct PersonHeader {
    std::string personName;
    std::string organizationName;
    // A company's card: its name stands where a person's would, and the placeholder picture is
    // the organization's.
    bool organization = false;
};

// Whether the card stands for a company: KIND:org, or an organization's name with no person's name.
bool isOrganizationCard(const Person& person);
PersonHeader personHeader(const Person& person);

// "_$!<Mobile>!$_" gives "mobile"; "iPhone" stays as it is; any other label is lower-cased.
std::string formatLabel(std::string_view label);
// "tel://" and the number without blanks, hyphens and brackets, the rest percent-escaped where
// it is not a dialling character. None for a number with nothing to dial.
std::optional<std::string> telephoneURL(std::string_view number);
std::optional<std::string> mailURL(std::string_view address);
// An http(s) address as it stands, a bare host ("www.example.org") with "http://" before it;
// none for other schemes (file:, javascript:, a desktop file...).
std::optional<std::string> webURL(std::string_view value);
// Street; city on a new line; state after a blank (new line without a city); ZIP code after a
// blank (new line without city and state); country on a new line.
std::string addressText(const PostalAddress& address);
// The map service's search page for text: host (scheme and host) + "/maps?q=" + the escaped
// text. None without an http(s) host.
std::optional<std::string> mapSearchURL(std::string_view host, std::string_view text);

// The sections the detail view lists, at least one (empty when the card has no values).
std::vector<std::vector<PersonRow>> personSections(const Person& person, std::string_view mapHost);

} // namespace orbisend

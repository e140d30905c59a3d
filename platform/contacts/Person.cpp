/*
 * Two checks on a Person: whether any name part or an organization is set, and whether every
 * content field equals another person's.
 */
#include "platform/contacts/AddressBook.h"

namespace orbisend {

bool Person::hasNameOrOrganization() const
{
    return !firstName.empty() || !middleName.empty() || !lastName.empty() || !organization.empty();
}

// Compares content fields only; uid and sourceCard take no part, so the same person read from two
// different cards can compare equal.
bool Person::sameContentAs(const Person& other) const
{
    return kind == other.kind && prefix == other.prefix && firstName == other.firstName
        && middleName == other.middleName && lastName == other.lastName && suffix == other.suffix
        && organization == other.organization && phones == other.phones && emails == other.emails && urls == other.urls
        && addresses == other.addresses && note == other.note && nickname == other.nickname
        && birthday == other.birthday && imageData == other.imageData;
}

} // namespace orbisend

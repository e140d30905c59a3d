/*
 * Turns address-book people into the selector's items and maps an outside request code onto a
 * DataRequest. Each person gets a display name, a section letter, search keys and the values that
 * the chosen request reads. readContactItems walks the book once and calls makeContactItem for
 * each matching person. returnedValue later picks, from the same item, the value that "Send" hands
 * back.
 */
#include "contacts/ContactItem.h"

#include <algorithm>

#include "contacts/StringAdditions.h"
#include "platform/text/UnicodeText.h"

namespace orbisend {

namespace {

// Joins with a bare comma and no blanks, so {"a","b"} gives "a,b"; empty input gives empty text.
std::string joined(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& value : values) {
        if (!text.empty())
            text += ',';
        text += value;
    }
    return text;
}

std::vector<std::string> valuesOf(const std::vector<LabeledValue>& labeled)
{
    std::vector<std::string> values;
    values.reserve(labeled.size());
    for (const LabeledValue& value : labeled)
        values.push_back(value.value);
    return values;
}

} // namespace

Result<DataRequest> dataRequestForCode(int code)
{
    switch (code) {
    case 0:
        return DataRequest::EmailAddresses;
    case 1:
        return DataRequest::PhoneNumbers;
    case 2:
        return DataRequest::RecordIdentifiers;
    case 3:
        return DataRequest::VCards;
    default:
        return Error {std::string(undefinedDataRequest) + ": " + std::string(undefinedDataRequestReason)};
    }
}

// Each case reads the field that makeContactItem filled for that request; a vCard is built
// separately from the record, so it yields empty text here.
std::string ContactItem::returnedValue(DataRequest request) const
{
    switch (request) {
    case DataRequest::EmailAddresses:
        return telephoneSelected;
    case DataRequest::PhoneNumbers:
        return emailSelected;
    case DataRequest::RecordIdentifiers:
        return recordID;
    case DataRequest::VCards:
        return {};
    }
    return {};
}

std::string contactDisplayName(const Person& person)
{
    // The first name alone used to be required: a card with only a last name, or a company's
    // card, was listed nowhere and could not be sent.
    if (!person.firstName.empty() && !person.lastName.empty())
        return person.firstName + " " + person.lastName;
    if (!person.firstName.empty())
        return person.firstName;
    if (!person.lastName.empty())
        return person.lastName;
    if (!person.middleName.empty())
        return person.middleName;
    return person.organization;
}

ContactItem makeContactItem(const Person& person, DataRequest request)
{
    ContactItem item;
    item.name = contactDisplayName(person);
    // Letter and search key come from the name with blanks removed, so " Ann Lee" files under A
    // and keys as "annlee".
    const std::string compact = withoutBlanks(item.name);
    item.letter = initialLetter(compact);
    item.searchKey = foldedText(compact);
    for (const std::string* part : {&person.firstName, &person.middleName, &person.lastName, &person.organization}) {
        std::string_view rest = *part;
        while (!rest.empty()) {
            // Words split at blanks, tabs, line ends and hyphens; runs of separators give empty
            // words that are skipped, so "Jean-Luc  Picard" gives "jean", "luc", "picard".
            const std::size_t blank = rest.find_first_of(" \t\n-");
            if (const std::string word = foldedText(rest.substr(0, blank)); !word.empty())
                item.searchWords.push_back(word);
            rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
        }
    }
    item.personRef = person.recordID;
    switch (request) {
    case DataRequest::EmailAddresses:
        item.values = valuesOf(person.emails);
        item.telephone = joined(item.values);
        // Only a single value is preselected; with two or more the user picks one, and with none
        // nothing is handed back.
        if (item.values.size() == 1)
            item.telephoneSelected = item.values.front();
        break;
    case DataRequest::PhoneNumbers:
        item.values = valuesOf(person.phones);
        item.email = joined(item.values);
        if (item.values.size() == 1)
            item.emailSelected = item.values.front();
        break;
    case DataRequest::RecordIdentifiers:
        item.recordID = std::to_string(person.recordID);
        item.values = {item.recordID};
        break;
    case DataRequest::VCards:
        // Shown under the name; a tap toggles the check whatever the number of phones.
        item.telephone = joined(valuesOf(person.phones));
        break;
    }
    return item;
}

std::vector<ContactItem> readContactItems(const AddressBook& book, DataRequest request,
    const std::vector<std::string>& recordIDs, const std::function<void(std::size_t, std::size_t)>& progress)
{
    std::vector<ContactItem> items;
    const std::size_t total = book.personCount();
    items.reserve(total);
    std::size_t done = 0;
    book.forEachPerson([&](const Person& person) {
        if (recordIDs.empty() || isRecordInArray(std::to_string(person.recordID), recordIDs))
            items.push_back(makeContactItem(person, request));
        // done counts every person visited, matched or not, so progress reaches the book's count;
        // max keeps total at least done if forEachPerson visits more people than personCount
        // returned.
        ++done;
        if (progress)
            progress(done, std::max(total, done));
    });
    return items;
}

Data getVCardDataFromRecord(const AddressBook& book, RecordID person)
{
    const Result<Person> found = book.personWithRecordID(person);
    if (!found)
        return {};
    // A one-element span over the found person; the card text's bytes become the data unchanged.
    const std::string card = vCardRepresentation(std::span<const Person>(&*found, 1));
    return Data(card.begin(), card.end());
}

} // namespace orbisend

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "platform/contacts/AddressBook.h"

namespace orbisend {

// The request codes of the contacts selector: what it reads from each person and what "Send"
// hands back. The product itself asks for vCards; the others serve screens that want one value.
enum class DataRequest {
    EmailAddresses = 0, // each checked person's chosen e-mail address
    PhoneNumbers = 1, // each checked person's chosen phone number
    RecordIdentifiers = 2, // each checked person's record identifier as decimal text
    VCards = 3, // each checked person's vCard
};

inline constexpr std::string_view undefinedDataRequest = "Undefined data request";
inline constexpr std::string_view undefinedDataRequestReason = "Define requestData variable (EMAIL or TELEPHONE)";

// The request for a code, or the "Undefined data request" error for any other number.
Result<DataRequest> dataRequestForCode(int code);

// One person as the selector lists it. The value fields keep the selector's key names: the
// e-mail request stores its addresses under "telephone", the phone request its numbers under
// "email".
struct ContactItem {
    // First and last name; what a card without them shows instead (see contactDisplayName).
    std::string name;
    // The first character of the name without blanks.
    std::string letter;
    // The name lower case, without accents and blanks: what a search matches and the list is
    // ordered by.
    std::string searchKey;
    // Each word of the first, middle and last name and of the company, folded as searchKey: a
    // search also matches the start of any of them ("mu" finds Ben Müller).
    std::vector<std::string> searchWords;
    // The values read for the request, one entry each; never split again, since a phone number
    // may itself hold a comma (a dialling pause).
    std::vector<std::string> values;
    std::string telephone; // the values joined by "," (e-mail request and vCard request)
    std::string telephoneSelected;
    std::string email; // the values joined by "," (phone request)
    std::string emailSelected;
    std::string recordID; // decimal text (record identifier request)
    std::string recordIDSelected;
    // The person in the address book.
    RecordID personRef = -1;
    // The row chosen in the value chooser as decimal text, "-1" for none.
    std::string rowSelected = "-1";
    bool checked = false;

    // What the row shows under the name: "telephone", or "email" when that is empty.
    const std::string& subtitle() const { return telephone.empty() ? email : telephone; }
    // The value the request hands back for the item, empty when there is none.
    std::string returnedValue(DataRequest request) const;
};

// The name a person is listed under: first and last name joined by a blank, the one that exists
// when only one does, else the middle name, else the organization's name. Empty when the card has
// none of them.
std::string contactDisplayName(const Person& person);

ContactItem makeContactItem(const Person& person, DataRequest request);

// The items of every person in the book, in the book's order; only those whose record
// identifier (as decimal text) is in recordIDs when it is not empty. progress(done, total) runs
// after each person, on the calling thread.
std::vector<ContactItem> readContactItems(const AddressBook& book, DataRequest request,
    const std::vector<std::string>& recordIDs,
    const std::function<void(std::size_t done, std::size_t total)>& progress = {});

// The person's vCard (3.0, one card), as "Send" hands it on; empty when the book no longer holds them.
Data getVCardDataFromRecord(const AddressBook& book, RecordID person);

} // namespace orbisend

/*
 * Merges people read from vCard data into an address book, and tells whether bytes or a file start
 * a vCard. importPeopleFromVCard takes one snapshot of the book's people and matches each read
 * person against it with isSamePerson. It updates or adds through the book and keeps the snapshot
 * current, so later cards in the same data match earlier ones. The book is saved once at the end,
 * and only when something changed. addPeopleFromVCardFile reads the file under a size cap before
 * importing, and fileLooksLikeVCard hands a file's first 64 bytes to looksLikeVCard.
 */
#include "platform/contacts/VCardFileImport.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>

#include "foundation/AsciiText.h"
#include "foundation/Files.h"

namespace orbisend {

namespace {

// Cards with photos run to megabytes; a file beyond this is not an address book.
constexpr std::uint64_t largestVCardFile = 256u << 20;

} // namespace

// An organization with neither first nor last name shows its organization. Otherwise the names
// present are shown, joined by a space only when both are there. A person of another kind with no
// names gives an empty string.
std::string personDisplayName(const Person& person)
{
    if (person.kind == Person::Kind::Organization && person.firstName.empty() && person.lastName.empty())
        return person.organization;
    if (person.lastName.empty())
        return person.firstName;
    if (person.firstName.empty())
        return person.lastName;
    return person.firstName + " " + person.lastName;
}

namespace {

bool sameText(std::string_view one, std::string_view other) { return equalsIgnoringCase(one, other); }

// Phones compare by their digits and a leading plus: "+49 30 1234" is "+4930-1234".
std::string phoneDigits(std::string_view phone)
{
    // Keeps digits, and a plus only while nothing has been kept yet: "(+49) 30-12" gives
    // "+493012", while "030+12" gives "03012".
    std::string digits;
    for (const char character : phone)
        if ((character >= '0' && character <= '9') || (character == '+' && digits.empty()))
            digits.push_back(character);
    return digits;
}

} // namespace

bool isSamePerson(const Person& one, const Person& other)
{
    // A shared nonempty UID settles it before any name is compared; two empty UIDs never count as
    // a match here.
    if (!one.uid.empty() && one.uid == other.uid)
        return true;
    // All four name fields must agree ignoring case. After that only the first phone or the first
    // mail decides, so equal later entries are not enough.
    if (!sameText(one.firstName, other.firstName) || !sameText(one.middleName, other.middleName)
        || !sameText(one.lastName, other.lastName) || !sameText(one.organization, other.organization))
        return false;
    // A first phone with no digits at all, such as "ext", never matches.
    const bool samePhone = !one.phones.empty() && !other.phones.empty()
        && !phoneDigits(one.phones.front().value).empty()
        && phoneDigits(one.phones.front().value) == phoneDigits(other.phones.front().value);
    const bool sameMail = !one.emails.empty() && !other.emails.empty()
        && sameText(one.emails.front().value, other.emails.front().value);
    return samePhone || sameMail;
}

Result<VCardFileImport> importPeopleFromVCard(AddressBook& book, std::span<const std::uint8_t> data)
{
    VCardImport read = createPeopleFromVCard(data);
    // Data with no card at all is an error. Data whose cards were all skipped still gives a
    // result, with the skipped reasons saying why.
    if (read.cardsSeen == 0)
        return Error {"no vCard in it (a card begins with BEGIN:VCARD)"};
    VCardFileImport imported;
    imported.skipped = std::move(read.skipped);
    imported.warnings = std::move(read.warnings);
    // Every card is matched against this snapshot rather than by asking the book again.
    std::vector<Person> people = book.allPeople();
    for (Person& person : read.people) {
        const auto known = std::find_if(
            people.begin(), people.end(), [&person](const Person& held) { return isSamePerson(held, person); });
        if (known != people.end()) {
            // The card's fields win; a card without a picture keeps the one the book has.
            person.recordID = known->recordID;
            // The book's UID replaces the card's, so the held person keeps the identity that later
            // matches use.
            person.uid = known->uid;
            if (!person.hasImageData())
                person.imageData = known->imageData;
            if (const Status updated = book.updatePerson(person); !updated) {
                imported.skipped.push_back(personDisplayName(person) + ": " + updated.error());
                continue;
            }
            *known = std::move(person);
            ++imported.updated;
            continue;
        }
        const Result<RecordID> id = book.addPerson(person);
        if (!id) {
            imported.skipped.push_back(personDisplayName(person) + ": " + id.error());
            continue;
        }
        // Later cards of the same data may name this one again.
        if (Result<Person> added = book.personWithRecordID(*id))
            people.push_back(std::move(*added));
        ++imported.added;
    }
    // A failed save returns only its error; the counts and reasons gathered so far are dropped.
    if (imported.added > 0 || imported.updated > 0) {
        if (const Status saved = book.save(); !saved)
            return Error {saved.error()};
    }
    return imported;
}

Result<VCardFileImport> addPeopleFromVCardFile(AddressBook& book, const std::filesystem::path& file)
{
    // A read error is passed on as it is, while an import error gets the file's path in front.
    const Result<Data> data = readFile(file, largestVCardFile);
    if (!data)
        return Error {data.error()};
    Result<VCardFileImport> imported = importPeopleFromVCard(book, *data);
    if (!imported)
        return Error {file.string() + ": " + imported.error()};
    return imported;
}

bool looksLikeVCard(std::span<const std::uint8_t> head)
{
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    // A UTF-8 byte-order mark is dropped first, then any white space, which covers blank lines.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    constexpr std::string_view begin = "BEGIN:VCARD";
    // The marker is uppercase, so upper-casing each byte read makes the comparison
    // case-insensitive. Fewer bytes than the marker give false.
    return text.size() >= begin.size()
        && std::equal(begin.begin(), begin.end(), text.begin(),
            [](char wanted, char found) { return wanted == std::toupper(static_cast<unsigned char>(found)); });
}

bool fileLooksLikeVCard(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::uint8_t head[64] = {};
    stream.read(reinterpret_cast<char*>(head), sizeof head);
    // A file that cannot be opened, or is empty, reads zero bytes, and an empty span gives false.
    return looksLikeVCard(std::span(head, static_cast<std::size_t>(stream.gcount())));
}

} // namespace orbisend

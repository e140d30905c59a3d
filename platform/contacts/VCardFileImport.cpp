#include "platform/contacts/VCardFileImport.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>

#include "foundation/Files.h"

namespace orbisend {

namespace {

// Cards with photos run to megabytes; a file beyond this is not an address book.
constexpr std::uint64_t largestVCardFile = 256u << 20;

} // namespace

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

Result<VCardFileImport> addPeopleFromVCardFile(AddressBook& book, const std::filesystem::path& file)
{
    const Result<Data> data = readFile(file, largestVCardFile);
    if (!data)
        return Error {data.error()};
    const VCardImport read = createPeopleFromVCard(*data);
    VCardFileImport imported;
    imported.skipped = read.skipped;
    for (const Person& person : read.people) {
        const Result<RecordID> id = book.addPerson(person);
        if (id)
            ++imported.added;
        else
            imported.skipped.push_back(personDisplayName(person) + ": " + id.error());
    }
    if (imported.added > 0) {
        if (const Status saved = book.save(); !saved)
            return Error {saved.error()};
    }
    return imported;
}

bool looksLikeVCard(std::span<const std::uint8_t> head)
{
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    constexpr std::string_view begin = "BEGIN:VCARD";
    return text.size() >= begin.size()
        && std::equal(begin.begin(), begin.end(), text.begin(),
            [](char wanted, char found) { return wanted == std::toupper(static_cast<unsigned char>(found)); });
}

bool fileLooksLikeVCard(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::uint8_t head[64] = {};
    stream.read(reinterpret_cast<char*>(head), sizeof head);
    return looksLikeVCard(std::span(head, static_cast<std::size_t>(stream.gcount())));
}

} // namespace orbisend

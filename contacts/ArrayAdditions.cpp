/*
 * Builds the section-letter lists that the contacts screens group by, and tidies lists of contact
 * items. A resource or literal text is split into upper-case letters, "#" is appended for the
 * catch-all section, and items are dropped by name. The two address-book helpers only reshape what
 * the book returns.
 */
#include "contacts/ArrayAdditions.h"

#include <algorithm>
#include <set>

#include "contacts/StringAdditions.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/text/UnicodeText.h"

namespace orbisend {

// Splits at each comma and trims each piece, so "a, b,,c," gives A, B, C: empty pieces and a
// trailing comma add nothing.
std::vector<std::string> alphabetFromText(std::string_view text)
{
    std::vector<std::string> letters;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string letter = trim(text.substr(0, comma));
        if (!letter.empty())
            letters.push_back(uppercasedText(letter));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return letters;
}

std::vector<std::string> alphabet()
{
    // A resource, not a setting: small, shipped with the program.
    const Result<Data> read = readFile(Paths::resources() / "Letters.strings", 64u << 10);
    // The read is capped at 64 KiB; a failed or empty read falls back to A to Z.
    if (read && !read->empty())
        return alphabetFromText(std::string_view(reinterpret_cast<const char*>(read->data()), read->size()));
    Log::write("Letters.strings not readable; using A to Z");
    return alphabetFromText("A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z");
}

std::vector<std::string> spanishAlphabet()
{
    return alphabetFromText("A,B,C,D,E,F,G,H,I,J,K,L,M,N,Ñ,O,P,Q,R,S,T,U,V,W,X,Y,Z");
}

std::vector<std::string> createList(std::span<const std::string> letters)
{
    std::vector<std::string> list(letters.begin(), letters.end());
    list.emplace_back(ContactList::otherLetter);
    return list;
}

void removeNullValues(ContactItems& items)
{
    std::erase_if(items, [](const auto& item) { return containsNullString(item->name); });
}

ContactItems removeDuplicateObjects(const ContactItems& items)
{
    ContactItems kept;
    // insert reports false for a name already seen, so only the first item of each exact name is
    // kept; case and blanks count.
    std::set<std::string> names;
    for (const auto& item : items)
        if (names.insert(item->name).second)
            kept.push_back(item);
    return kept;
}

std::optional<Person> infoWithRecordID(const AddressBook& book, RecordID id)
{
    Result<Person> person = book.personWithRecordID(id);
    if (!person)
        return std::nullopt;
    return std::move(*person);
}

std::vector<RecordID> getAllRecordIDs(const AddressBook& book)
{
    std::vector<RecordID> ids;
    book.forEachPerson([&](const Person& person) { ids.push_back(person.recordID); });
    return ids;
}

} // namespace orbisend

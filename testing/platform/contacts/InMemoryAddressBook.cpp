/*
 * Keeps two lists: the working people, changed by add, remove and update, and the saved copy made
 * at construction and at each successful save. Every method takes the one mutex. The visit
 * callback of forEachPerson runs while that lock is held, so calling back into the book from it
 * would deadlock on the non-recursive mutex.
 */
#include "testing/platform/contacts/InMemoryAddressBook.h"

#include <algorithm>

#include "platform/contacts/ContactThumbnail.h"

namespace orbisend {

// Any record identifiers the people carry are overwritten. Three people get 1, 2 and 3, and the
// next add gets 4. They count as saved, yet saveCount() stays 0 and there are no unsaved changes.
InMemoryAddressBook::InMemoryAddressBook(std::vector<Person> people)
    : m_people(std::move(people))
{
    for (Person& person : m_people)
        person.recordID = m_nextRecordID++;
    m_saved = m_people;
}

std::vector<Person> InMemoryAddressBook::allPeople() const
{
    std::lock_guard lock(m_mutex);
    return m_people;
}

void InMemoryAddressBook::forEachPerson(const std::function<void(const Person&)>& visit) const
{
    std::lock_guard lock(m_mutex);
    for (const Person& person : m_people)
        visit(person);
}

std::size_t InMemoryAddressBook::personCount() const
{
    std::lock_guard lock(m_mutex);
    return m_people.size();
}

Result<Person> InMemoryAddressBook::personWithRecordID(RecordID id) const
{
    std::lock_guard lock(m_mutex);
    for (const Person& person : m_people)
        if (person.recordID == id)
            return person;
    return Error {"no person with record " + std::to_string(id)};
}

Result<RecordID> InMemoryAddressBook::addPerson(Person person)
{
    std::lock_guard lock(m_mutex);
    // The injected failure is checked before validation, so it hides the error for a nameless
    // person; a failed add uses up no identifier.
    if (m_addFailure)
        return Error {*m_addFailure};
    if (!person.hasNameOrOrganization())
        return Error {"a person needs a name or an organization"};
    person.recordID = m_nextRecordID++;
    m_people.push_back(std::move(person));
    m_changed = true;
    return m_people.back().recordID;
}

// Identifiers are never reused after a removal, since the counter only grows.
Status InMemoryAddressBook::removePerson(RecordID id)
{
    std::lock_guard lock(m_mutex);
    const auto found
        = std::find_if(m_people.begin(), m_people.end(), [&](const Person& p) { return p.recordID == id; });
    if (found == m_people.end())
        return Error {"no person with record " + std::to_string(id)};
    m_people.erase(found);
    m_changed = true;
    return success();
}

Status InMemoryAddressBook::updatePerson(const Person& person)
{
    std::lock_guard lock(m_mutex);
    // Validation comes first, so a nameless update of an unknown record reports the name error.
    if (!person.hasNameOrOrganization())
        return Error {"a person needs a name or an organization"};
    for (Person& stored : m_people) {
        if (stored.recordID == person.recordID) {
            stored = person;
            m_changed = true;
            return success();
        }
    }
    return Error {"no person with record " + std::to_string(person.recordID)};
}

Status InMemoryAddressBook::save()
{
    std::lock_guard lock(m_mutex);
    // A failed save leaves the saved copy, the changed flag and the count as they were.
    if (m_saveFailure)
        return Error {*m_saveFailure};
    m_saved = m_people;
    m_changed = false;
    ++m_saveCount;
    return success();
}

Data InMemoryAddressBook::imageData(RecordID id, bool thumbnail) const
{
    Data full;
    {
        std::lock_guard lock(m_mutex);
        for (const Person& person : m_people)
            if (person.recordID == id)
                full = person.imageData;
    }
    // An unknown identifier yields empty data, which is still passed to contactThumbnail when a
    // thumbnail is asked for; the lock is already released by then.
    return thumbnail ? contactThumbnail(full) : full;
}

void InMemoryAddressBook::setAddFailure(std::optional<std::string> reason)
{
    std::lock_guard lock(m_mutex);
    m_addFailure = std::move(reason);
}

void InMemoryAddressBook::setSaveFailure(std::optional<std::string> reason)
{
    std::lock_guard lock(m_mutex);
    m_saveFailure = std::move(reason);
}

std::vector<Person> InMemoryAddressBook::savedPeople() const
{
    std::lock_guard lock(m_mutex);
    return m_saved;
}

int InMemoryAddressBook::saveCount() const
{
    std::lock_guard lock(m_mutex);
    return m_saveCount;
}

bool InMemoryAddressBook::hasUnsavedChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_changed;
}

} // namespace orbisend

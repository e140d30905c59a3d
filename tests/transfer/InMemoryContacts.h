/*
 * Implements AddressBook over public vectors, so a test can seed people, inspect what was saved
 * and inject faults. addPerson hands out record IDs counting up from 1 and appends a copy. save()
 * copies the current people into saved and counts every call, including failed ones. Setting
 * addFailure or saveFailure makes that call return the message as an Error; a failed add uses up
 * no ID, and a failed save leaves saved as it was.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/contacts/AddressBook.h"

namespace orbisend::testing {

// A minimal address book for the transfer tests: people in memory, saves counted, faults on demand.
class InMemoryContacts final : public AddressBook {
public:
    std::vector<Person> people;
    std::vector<Person> saved;
    std::optional<std::string> addFailure;
    std::optional<std::string> saveFailure;
    int saves = 0;

    std::vector<Person> allPeople() const override { return people; }
    std::size_t personCount() const override { return people.size(); }
    Result<Person> personWithRecordID(RecordID id) const override
    {
        for (const Person& person : people)
            if (person.recordID == id)
                return person;
        return Error {"no such person"};
    }
    Result<RecordID> addPerson(Person person) override
    {
        if (addFailure)
            return Error {*addFailure};
        person.recordID = m_nextID++;
        people.push_back(person);
        return person.recordID;
    }
    Status removePerson(RecordID id) override
    {
        // Removing an ID that is not present changes nothing and still reports success.
        std::erase_if(people, [id](const Person& person) { return person.recordID == id; });
        return success();
    }
    Status save() override
    {
        ++saves;
        if (saveFailure)
            return Error {*saveFailure};
        saved = people;
        return success();
    }
    Data imageData(RecordID, bool) const override { return {}; }

private:
    RecordID m_nextID = 1;
};

} // namespace orbisend::testing
